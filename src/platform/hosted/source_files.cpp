// Files of a source drive's root directory, opened by "X:\NAME.EXT": the
// letter picks the drive, whose files do the rest.
#include <cstring>

#include <cstdio>

#include "drive/dos_names.h"
#include "platform/hosted/failure_line.h"
#include "platform/hosted/source_drives.h"
#include "platform/hosted/source_files.h"

bool host_is_source_path(const char* path) {
    const uint8_t letter = dos_upper(static_cast<uint8_t>(path[0]));
    // The tests stop at the first mismatch, so for a path of one letter path[1] is its zero and
    // path[2] is not read.
    return letter >= 'A' && letter <= 'Z' && path[1] == ':' && path[2] == '\\';
}

uint8_t host_source_path_drive(const char* path) {
    // Holds only for a path that passed host_is_source_path: "C:\X" gives 2, while another first
    // character would give a number that is no drive.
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
    // The path check above leaves only letters A to Z, so the number is below DRIVE_COUNT and
    // source_drive does not return null.
    const uint16_t status = drive_file_open(source_drive(drive), name, &file->file);
    if (status == DOS_OK) {
        file->drive = drive;
        // Kept for the line a failed read prints; a name over 15 characters is cut to fit.
        snprintf(file->name, sizeof file->name, "%s", name);
    } else if (status != DOS_ERROR_FILE_NOT_FOUND) {
        // A file that is not found goes back to the caller without a line.
        diagnose_drive(drive, "cannot open the root file", name, source_drive_reason(drive, status));
    }
    return status;
}

uint16_t host_source_read(SourceFile* file, void* buffer, uint16_t count, uint16_t* done) {
    *done = 0;
    const uint16_t status = drive_file_read(&file->file, buffer, count, done);
    if (status != DOS_OK) {
        diagnose_drive(file->drive, "cannot read", file->name, source_drive_reason(file->drive, status));
    }
    return status;
}

uint16_t host_source_close(SourceFile* file) { return drive_file_close(&file->file); }
