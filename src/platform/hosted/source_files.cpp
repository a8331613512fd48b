// Files of a source drive's root directory, opened by "X:\NAME.EXT": the
// letter picks the drive, whose files do the rest.
#include <cstring>

#include <cstdio>

#include "drive/dos_names.h"
#include "platform/hosted/standard_streams.h"
#include "platform/hosted/source_drives.h"
#include "platform/hosted/source_files.h"

bool host_is_source_path(const char* path) {
    const uint8_t letter = dos_upper(static_cast<uint8_t>(path[0]));
    return letter >= 'A' && letter <= 'Z' && path[1] == ':' && path[2] == '\\';
}

uint8_t host_source_path_drive(const char* path) {
    return static_cast<uint8_t>(dos_upper(static_cast<uint8_t>(path[0])) - 'A');
}

uint16_t host_source_open(const char* path, SourceFile* file) {
    if (!host_is_source_path(path)) {
        return DOS_ERROR_PATH_NOT_FOUND;
    }
    const char* name = path + 3;
    if (strchr(name, '\\') != nullptr) {
        return DOS_ERROR_PATH_NOT_FOUND;  // only the root holds source files
    }
    const uint8_t drive = host_source_path_drive(path);
    const uint16_t status = drive_file_open(source_drive(drive), name, &file->file);
    if (status == DOS_OK) {
        file->drive = drive;
        snprintf(file->name, sizeof file->name, "%s", name);
    } else if (status != DOS_ERROR_FILE_NOT_FOUND) {
        diagnose_drive(drive, "cannot open a root file", drive_error_reason(status));
    }
    return status;
}

uint16_t host_source_read(SourceFile* file, void* buffer, uint16_t count, uint16_t* done) {
    *done = 0;
    const uint16_t status = drive_file_read(&file->file, buffer, count, done);
    if (status != DOS_OK) {
        char what[SOURCE_NAME_BYTES + 16];
        snprintf(what, sizeof what, "cannot read %s", file->name);
        diagnose_drive(file->drive, what, drive_error_reason(status));
    }
    return status;
}

uint16_t host_source_close(SourceFile* file) { return drive_file_close(&file->file); }
