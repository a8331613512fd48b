// What a source drive's letter opens on Windows (the drives themselves are
// hosted/source_drives.cpp's).
//
// QVTBOOT_DRIVE_<letter> names a diskette image file; without it the letter
// is the raw drive \\.\<letter>:, read in whole aligned sectors
// (fat_storage.cpp). Either must be a file of a disk: a letter that opens as
// anything else (a pipe, a console) is no drive. Sources are only ever read,
// and shared for reading and writing, as others may have them open.
#include "platform/windows/source_drives.h"

#include <windows.h>
#include <fcntl.h>
#include <io.h>

#include <cstring>

#include "host/windows/last_error.h"
#include "host/windows/paths.h"
#include "platform/hosted/failure_line.h"
#include "host/windows/utf16.h"

namespace {

constexpr DWORD PATH_CHARACTERS = OS_PATH_CHARACTERS;

wchar_t source_path[PATH_CHARACTERS];

}  // namespace

bool host_source_image_path(uint8_t drive, wchar_t* path, size_t size) {
    if (drive >= DRIVE_COUNT) {
        return false;
    }
    char ascii[DRIVE_VARIABLE_BYTES];
    source_drive_variable(drive, ascii);
    wchar_t name[DRIVE_VARIABLE_BYTES];
    for (size_t i = 0; i < DRIVE_VARIABLE_BYTES; ++i) {
        name[i] = static_cast<wchar_t>(ascii[i]);  // plain ASCII
    }
    const DWORD got = GetEnvironmentVariableW(name, path, static_cast<DWORD>(size));
    // An empty value is no path: it counts as not set.
    return got > 0 && got < size;
}

int source_drive_open(uint8_t drive) {
    const wchar_t* path = source_path;
    if (!host_source_image_path(drive, source_path, PATH_CHARACTERS)) {
        os_raw_drive_path(static_cast<char>('A' + drive), source_path);
    }
    static char narrow[3 * PATH_CHARACTERS];
    diagnosis_source(drive, os_narrow(path, narrow, sizeof narrow) ? narrow : "?");
    const HANDLE source = CreateFileW(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                      OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (source == INVALID_HANDLE_VALUE) {
        diagnose_drive(drive, "cannot open", nullptr, os_system_message(GetLastError()));
        return -1;
    }
    if (GetFileType(source) != FILE_TYPE_DISK) {
        diagnose_drive(drive, "cannot open", nullptr, "it is no disk image file nor drive");
        CloseHandle(source);
        return -1;
    }
    const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(source), _O_RDONLY | _O_BINARY);
    if (fd < 0) {
        CloseHandle(source);
    }
    return fd;
}
