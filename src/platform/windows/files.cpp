// Windows opens no host file for reading: every "X:\..." path the core
// opens is a source drive's file (hosted/source_files.cpp); the same letters
// in an image's path are ordinary Windows paths ("C:\BOOT\BOOT.QVT"), only
// ever created (hosted/files.cpp).
#include "platform/hosted/host_files.h"

#include <windows.h>
#include "host/windows/paths.h"
#include "host/windows/utf16.h"

namespace {

constexpr size_t PATH_CHARACTERS = OS_PATH_CHARACTERS;
wchar_t wide_path[PATH_CHARACTERS];

}  // namespace

uint16_t host_get_file_attributes(const char* path, uint8_t* attributes) {
    if (!os_widen(path, wide_path, PATH_CHARACTERS)) return DOS_ERROR_PATH_NOT_FOUND;
    const DWORD present = GetFileAttributesW(wide_path);
    if (present == INVALID_FILE_ATTRIBUTES) return DOS_ERROR_FILE_NOT_FOUND;
    *attributes = (present & FILE_ATTRIBUTE_DIRECTORY) != 0 ? ATTRIBUTE_DIRECTORY : ATTRIBUTE_ARCHIVE;
    return DOS_OK;
}

uint16_t host_file_open(const char*, FileHandle*) { return DOS_ERROR_PATH_NOT_FOUND; }

bool host_file_is_open(FileHandle) { return false; }

uint16_t host_file_read(FileHandle, void*, uint16_t, uint16_t* done) {
    *done = 0;
    return DOS_ERROR_INVALID_HANDLE;
}

uint16_t host_file_close(FileHandle) { return DOS_ERROR_INVALID_HANDLE; }
