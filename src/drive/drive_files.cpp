// Files of a drive's root directory, opened by name and read through the FAT
// reader, from the volume the drive holds.
//
// A read hands each run of contiguous clusters to one storage read straight
// into the caller's buffer: a file that lies in one piece costs one system
// call per request.
#include <cstring>

#include "drive/dos_names.h"
#include "drive/drive.h"
#include "platform/files.h"

namespace {

constexpr uint8_t OPENABLE_EXCLUDED = ATTRIBUTE_VOLUME | ATTRIBUTE_DIRECTORY;

// One step along the chain, checked: FAT_END when the chain ends here.
FatResult step(DriveFile* file) {
    uint32_t next = 0;
    FatResult result = fat_next_cluster(file->volume, file->cluster, &next);
    if (result != FAT_OK) {
        return result;  // the end, or a free, bad or out-of-range link
    }
    // No sound chain is longer than the volume has clusters.
    if (++file->steps > file->volume->cluster_count) {
        return FAT_FAULT;
    }
    file->cluster = next;
    ++file->cluster_index;
    ++file->lambda;
    if (next == file->tortoise) {
        return FAT_FAULT;  // the chain loops
    }
    if (file->lambda == file->power) {
        file->tortoise = next;
        file->power *= 2;
        file->lambda = 0;
    }
    return FAT_OK;
}

// Past the file's last cluster the chain must end, not loop or break; the
// size alone would otherwise hide a loop that repeats the file's own data.
bool check_tail(const DriveFile* file) {
    DriveFile walker = *file;
    FatResult result = FAT_OK;
    while (result == FAT_OK) {
        result = step(&walker);
    }
    return result == FAT_END;
}

// Moves to the cluster numbered `index`, checking the tail on arrival at the
// last one.
bool reach(DriveFile* file, uint32_t index, uint32_t last_index) {
    while (file->cluster_index < index) {
        // Ending before the size is as much a fault as a broken link.
        if (step(file) != FAT_OK) {
            return false;
        }
    }
    if (file->cluster_index == last_index && !file->tail_checked) {
        if (!check_tail(file)) {
            return false;
        }
        file->tail_checked = true;
    }
    return true;
}

uint16_t read_runs(DriveFile* file, uint8_t* buffer, uint32_t want, uint16_t* done) {
    const uint32_t cluster_bytes = file->volume->cluster_bytes;
    const uint32_t last_index = (file->size - 1) / cluster_bytes;
    while (want > 0) {
        if (!reach(file, file->position / cluster_bytes, last_index)) {
            return DOS_ERROR_READ_FAULT;
        }
        // Gather the contiguous run that starts at the current cluster.
        const uint32_t run_first = file->cluster;
        const uint32_t in_cluster = file->position % cluster_bytes;
        uint32_t run_bytes = cluster_bytes - in_cluster;
        while (run_bytes < want) {
            const uint32_t previous = file->cluster;
            if (!reach(file, file->cluster_index + 1, last_index)) {
                return DOS_ERROR_READ_FAULT;
            }
            if (file->cluster != previous + 1) {
                break;  // the next run starts here
            }
            run_bytes += cluster_bytes;
        }
        const uint32_t bytes = run_bytes < want ? run_bytes : want;
        const uint64_t offset = fat_cluster_offset(file->volume, run_first) + in_cluster;
        if (!fat_read_source(file->volume, buffer, bytes, offset)) {
            return DOS_ERROR_READ_FAULT;
        }
        buffer += bytes;
        want -= bytes;
        file->position += bytes;
        *done = static_cast<uint16_t>(*done + bytes);
    }
    return DOS_OK;
}

// Finds the root entry by its directory-form name with a walk of the root.
uint16_t find_entry(const FatVolume* volume, const uint8_t name[ENTRY_NAME_BYTES], uint8_t entry[DIRECTORY_ENTRY_BYTES]) {
    FatRootCursor cursor;
    fat_root_start(volume, &cursor);
    FatResult result = FAT_OK;
    while ((result = fat_root_entry(volume, &cursor, entry)) == FAT_OK) {
        if (entry[ENTRY_NAME] != ENTRY_DELETED && (entry[ENTRY_ATTRIBUTE] & OPENABLE_EXCLUDED) == 0 &&
            dos_name_matches(name, entry)) {
            return DOS_OK;
        }
    }
    return result == FAT_END ? DOS_ERROR_FILE_NOT_FOUND : DOS_ERROR_READ_FAULT;
}

// The entry the last search reported under `name`, while its mount holds.
bool last_found(const Drive* drive, const char* name, uint8_t entry[DIRECTORY_ENTRY_BYTES]) {
    const DriveFound& last = drive->last_found;
    if (!last.valid || last.serial != drive->volume.serial || strcmp(last.name, name) != 0 ||
        (last.entry[ENTRY_ATTRIBUTE] & OPENABLE_EXCLUDED) != 0) {
        return false;
    }
    memcpy(entry, last.entry, DIRECTORY_ENTRY_BYTES);
    return true;
}

}  // namespace

uint16_t drive_file_open(Drive* drive, const char* name, DriveFile* file) {
    uint8_t pattern[ENTRY_NAME_BYTES];
    if (!dos_name_to_pattern(name, pattern) || memchr(pattern, '?', ENTRY_NAME_BYTES) != nullptr) {
        return DOS_ERROR_FILE_NOT_FOUND;  // no file has such a name
    }
    const uint16_t volume_status = drive_volume_status(drive);
    if (volume_status != DOS_OK) {
        return volume_status;
    }
    uint8_t entry[DIRECTORY_ENTRY_BYTES];
    // The file the last search reported needs no walk.
    if (!last_found(drive, name, entry)) {
        const uint16_t found = find_entry(&drive->volume, pattern, entry);
        if (found != DOS_OK) {
            return found;
        }
    }
    *file = DriveFile{};
    file->open = true;
    file->volume = &drive->volume;
    file->serial = drive->volume.serial;
    file->size = load_le32(entry + ENTRY_SIZE);
    file->first_cluster = fat_entry_first_cluster(file->volume, entry);
    file->cluster = file->first_cluster;
    file->tortoise = file->first_cluster;
    file->power = 1;
    return DOS_OK;
}

uint16_t drive_file_read(DriveFile* file, void* buffer, uint16_t count, uint16_t* done) {
    *done = 0;
    if (!file->open) {
        return DOS_ERROR_INVALID_HANDLE;
    }
    if (file->failed || file->volume->serial != file->serial) {
        return DOS_ERROR_READ_FAULT;
    }
    const uint32_t left = file->size - file->position;
    const uint32_t want = count < left ? count : left;
    if (want == 0) {
        return DOS_OK;
    }
    if (!fat_cluster_valid(file->volume, file->first_cluster)) {
        file->failed = true;
        return DOS_ERROR_READ_FAULT;
    }
    const uint16_t status = read_runs(file, static_cast<uint8_t*>(buffer), want, done);
    if (status != DOS_OK) {
        file->failed = true;
    }
    return status;
}

uint16_t drive_file_close(DriveFile* file) {
    if (!file->open) {
        return DOS_ERROR_INVALID_HANDLE;
    }
    file->open = false;  // the volume stays the drive's
    return DOS_OK;
}
