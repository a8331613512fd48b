// Files of a source drive's root directory, opened by "X:\NAME.EXT": the
// letter picks the drive, whose files do the rest. Handles carry
// SOURCE_HANDLE_FLAG and index a small table of open files.
#include <cstring>

#include <cstdio>

#include "drive/dos_names.h"
#include "platform/hosted/failure_line.h"
#include "platform/hosted/source_drives.h"
#include "platform/hosted/source_files.h"

namespace {

constexpr uint16_t SOURCE_FILES_MAX = 4;

constexpr size_t SOURCE_PATH_BYTES = 16;  // "X:\NAME.EXT", room to spare

DriveFile source_files[SOURCE_FILES_MAX];
// For the line that says why a read failed.
uint8_t file_drives[SOURCE_FILES_MAX];
char file_names[SOURCE_FILES_MAX][SOURCE_PATH_BYTES];

DriveFile* file_of(FileHandle handle) {
    if ((handle & SOURCE_HANDLE_FLAG) == 0) {
        return nullptr;
    }
    const uint16_t index = static_cast<uint16_t>(handle & ~SOURCE_HANDLE_FLAG);
    if (index >= SOURCE_FILES_MAX || !source_files[index].open) {
        return nullptr;
    }
    return &source_files[index];
}

}  // namespace

bool host_is_source_path(const char* path) {
    const uint8_t letter = dos_upper(static_cast<uint8_t>(path[0]));
    return letter >= 'A' && letter <= 'Z' && path[1] == ':' && path[2] == '\\';
}

uint8_t host_source_path_drive(const char* path) {
    return static_cast<uint8_t>(dos_upper(static_cast<uint8_t>(path[0])) - 'A');
}

uint16_t host_source_open(const char* path, FileHandle* handle) {
    if (!host_is_source_path(path)) {
        return DOS_ERROR_PATH_NOT_FOUND;
    }
    const char* name = path + 3;
    if (strchr(name, '\\') != nullptr) {
        return DOS_ERROR_PATH_NOT_FOUND;  // only the root holds source files
    }
    uint16_t index = 0;
    while (index < SOURCE_FILES_MAX && source_files[index].open) {
        ++index;
    }
    if (index == SOURCE_FILES_MAX) {
        return DOS_ERROR_TOO_MANY_OPEN;
    }
    const uint8_t drive = host_source_path_drive(path);
    const uint16_t status = drive_file_open(source_drive(drive), name, &source_files[index]);
    if (status == DOS_OK) {
        *handle = static_cast<FileHandle>(SOURCE_HANDLE_FLAG | index);
        file_drives[index] = drive;
        snprintf(file_names[index], SOURCE_PATH_BYTES, "%s", name);
    } else if (status != DOS_ERROR_FILE_NOT_FOUND) {
        diagnose_drive(drive, "cannot open the root file", name, source_drive_reason(drive, status));
    }
    return status;
}

uint16_t host_source_read(FileHandle handle, void* buffer, uint16_t count, uint16_t* done) {
    *done = 0;
    DriveFile* file = file_of(handle);
    if (file == nullptr) return DOS_ERROR_INVALID_HANDLE;
    const uint16_t status = drive_file_read(file, buffer, count, done);
    if (status != DOS_OK) {
        const uint16_t index = static_cast<uint16_t>(handle & ~SOURCE_HANDLE_FLAG);
        diagnose_drive(file_drives[index], "cannot read", file_names[index],
                       source_drive_reason(file_drives[index], status));
    }
    return status;
}

uint16_t host_source_close(FileHandle handle) {
    DriveFile* file = file_of(handle);
    return file == nullptr ? DOS_ERROR_INVALID_HANDLE : drive_file_close(file);
}
