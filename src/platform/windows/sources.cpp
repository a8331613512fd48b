// Source drives on Windows, each a DOS drive (drive/drive.h) over one open of
// its source, made at the drive's first use and held to the end of the run.
//
// QVTBOOT_DRIVE_<letter> names a diskette image file; without it the letter
// is the raw drive \\.\<letter>:, read in whole aligned sectors
// (fat_storage.cpp). Either must be a file of a disk: a letter that opens as
// anything else (a pipe, a console) is no drive. Sources are only ever read,
// and shared for reading and writing, as others may have them open.
#include "platform/windows/sources.h"

#include <fcntl.h>
#include <io.h>

#include <cstring>

#include "drive/drive.h"
#include "platform/disk.h"
#include "platform/files.h"
#include "platform/search.h"
#include "platform/windows/host.h"

namespace {

constexpr DWORD PATH_CHARACTERS = 32768;
constexpr uint16_t SOURCE_FILES_MAX = 4;
const wchar_t DRIVE_VARIABLE_PREFIX[] = L"QVTBOOT_DRIVE_";
constexpr size_t DRIVE_VARIABLE_CHARACTERS = 16;  // prefix, letter, zero
const wchar_t RAW_DRIVE_PATH[] = L"\\\\.\\A:";
constexpr size_t RAW_DRIVE_LETTER = 4;
constexpr size_t SOURCE_PATH_PREFIX = 3;  // "A:\"

struct SourceDrive {
    bool opened;  // the open was made; its outcome holds for the run
    Drive drive;
};

SourceDrive drives[DRIVE_COUNT];
DriveFile files[SOURCE_FILES_MAX];
wchar_t source_path[PATH_CHARACTERS];

int open_source(uint8_t drive) {
    const wchar_t* path = source_path;
    if (!host_source_image_path(drive, source_path, PATH_CHARACTERS)) {
        memcpy(source_path, RAW_DRIVE_PATH, sizeof RAW_DRIVE_PATH);
        source_path[RAW_DRIVE_LETTER] = static_cast<wchar_t>(L'A' + drive);
    }
    const HANDLE source = CreateFileW(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                      OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (source == INVALID_HANDLE_VALUE) {
        return -1;
    }
    if (GetFileType(source) != FILE_TYPE_DISK) {
        CloseHandle(source);
        return -1;
    }
    const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(source), _O_RDONLY | _O_BINARY);
    if (fd < 0) {
        CloseHandle(source);
    }
    return fd;
}

Drive* source_drive(uint8_t drive) {
    if (drive >= DRIVE_COUNT) {
        return nullptr;
    }
    SourceDrive* record = &drives[drive];
    if (!record->opened) {
        record->opened = true;
        drive_open(&record->drive, open_source(drive));
    }
    return &record->drive;
}

// The drive of an "X:\..." path, and the rest of it; false for any other path.
bool split_source_path(const char* path, uint8_t* drive, const char** rest) {
    const uint8_t letter = static_cast<uint8_t>(path[0] & ~0x20);
    if (letter < 'A' || letter > 'Z' || path[1] != ':' || path[2] != '\\') {
        return false;
    }
    *drive = static_cast<uint8_t>(letter - 'A');
    *rest = path + SOURCE_PATH_PREFIX;
    return true;
}

DriveFile* file_of(uint16_t handle) {
    if ((handle & SOURCE_HANDLE_FLAG) == 0) {
        return nullptr;
    }
    const uint16_t index = static_cast<uint16_t>(handle & ~SOURCE_HANDLE_FLAG);
    return index < SOURCE_FILES_MAX && files[index].open ? &files[index] : nullptr;
}

}  // namespace

bool host_source_image_path(uint8_t drive, wchar_t* path, size_t size) {
    if (drive >= DRIVE_COUNT) {
        return false;
    }
    wchar_t name[DRIVE_VARIABLE_CHARACTERS];
    size_t length = 0;
    for (const wchar_t* p = DRIVE_VARIABLE_PREFIX; *p != L'\0'; ++p) {
        name[length++] = *p;
    }
    name[length++] = static_cast<wchar_t>(L'A' + drive);
    name[length] = L'\0';
    const DWORD got = GetEnvironmentVariableW(name, path, static_cast<DWORD>(size));
    // An empty value is no path: it counts as not set.
    return got > 0 && got < size;
}

bool dos_absolute_read(uint8_t drive, uint16_t count, uint32_t first, void* buffer) {
    const Drive* source = source_drive(drive);
    return source != nullptr && drive_read_sectors(source, first, count, buffer);
}

bool dos_find_first(const char* pattern, uint8_t attributes, FindRecord* found) {
    uint8_t drive = 0;
    const char* name = nullptr;
    Drive* source = nullptr;
    if (!split_source_path(pattern, &drive, &name) || (source = source_drive(drive)) == nullptr) {
        return false;
    }
    if (!drive_find_first(source, name, attributes, found)) {
        return false;
    }
    found->bytes[FIND_STATE + DRIVE_SEARCH_OWNER] = drive;
    return true;
}

bool dos_find_next(FindRecord* found) {
    Drive* source = source_drive(found->bytes[FIND_STATE + DRIVE_SEARCH_OWNER]);
    return source != nullptr && drive_find_next(source, found);
}

uint16_t host_source_open(const char* path, uint16_t* handle) {
    uint8_t drive = 0;
    const char* name = nullptr;
    if (!split_source_path(path, &drive, &name)) {
        return DOS_ERROR_PATH_NOT_FOUND;
    }
    uint16_t index = 0;
    while (index < SOURCE_FILES_MAX && files[index].open) {
        ++index;
    }
    if (index == SOURCE_FILES_MAX) {
        return DOS_ERROR_TOO_MANY_OPEN;
    }
    const uint16_t error = drive_file_open(source_drive(drive), name, &files[index]);
    if (error == DOS_OK) {
        *handle = static_cast<uint16_t>(SOURCE_HANDLE_FLAG | index);
    }
    return error;
}

uint16_t host_source_read(uint16_t handle, void* buffer, uint16_t count, uint16_t* done) {
    *done = 0;
    DriveFile* file = file_of(handle);
    return file == nullptr ? DOS_ERROR_INVALID_HANDLE : drive_file_read(file, buffer, count, done);
}

uint16_t host_source_close(uint16_t handle) {
    DriveFile* file = file_of(handle);
    return file == nullptr ? DOS_ERROR_INVALID_HANDLE : drive_file_close(file);
}
