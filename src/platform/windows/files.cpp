// Windows opens no host file for reading: every "X:\..." path the core
// opens is a source drive's file (hosted/source_files.cpp); the same letters
// in an image's path are ordinary Windows paths ("C:\BOOT\BOOT.QVT"), only
// ever created (hosted/files.cpp).
#include "platform/hosted/host_files.h"

uint16_t host_file_open(const char*, FileHandle*) { return DOS_ERROR_PATH_NOT_FOUND; }

bool host_file_is_open(FileHandle) { return false; }

uint16_t host_file_read(FileHandle, void*, uint16_t, uint16_t* done) {
    *done = 0;
    return DOS_ERROR_INVALID_HANDLE;
}

uint16_t host_file_close(FileHandle) { return DOS_ERROR_INVALID_HANDLE; }
