// Files of a source drive's root directory, opened by "X:\NAME.EXT" and read
// through the FAT reader, from the volume the drive holds for the run.
//
// A read hands each run of contiguous clusters to one pread straight into the
// caller's buffer: a file that lies in one piece costs one system call per
// request. The cluster chain is checked as it is followed: a link that is
// free, bad or outside the volume, a chain that ends before the size, and a
// chain that loops (Brent's cycle detection) all fail the read.
#include <cstring>

#include "image/format.h"
#include "platform/linux/source_drives.h"
#include "platform/linux/host.h"

namespace {

constexpr uint16_t SOURCE_FILES_MAX = 4;
constexpr uint8_t OPENABLE_EXCLUDED = ATTRIBUTE_VOLUME | ATTRIBUTE_DIRECTORY;

struct SourceFile {
    bool open;
    bool failed;             // a fault is final: every later read fails too
    const FatVolume* volume; // the drive's, for the run
    uint32_t serial;         // the volume's mount when the file was opened
    uint32_t size;           // from the directory entry
    uint32_t position;
    uint32_t first_cluster;
    uint32_t cluster;        // the cluster numbered cluster_index in the chain
    uint32_t cluster_index;
    bool tail_checked;       // the chain past the last cluster has been checked
    // Brent's cycle detection over the chain as it is followed.
    uint32_t tortoise;
    uint32_t power;
    uint32_t lambda;
    uint32_t steps;
};

SourceFile source_files[SOURCE_FILES_MAX];

uint8_t upper(uint8_t c) { return c >= 'a' && c <= 'z' ? static_cast<uint8_t>(c - 'a' + 'A') : c; }

SourceFile* file_of(FileHandle handle) {
    if ((handle & SOURCE_HANDLE_FLAG) == 0) {
        return nullptr;
    }
    uint16_t index = static_cast<uint16_t>(handle & ~SOURCE_HANDLE_FLAG);
    if (index >= SOURCE_FILES_MAX || !source_files[index].open) {
        return nullptr;
    }
    return &source_files[index];
}

// One step along the chain, checked: FAT_END when the chain ends here.
FatResult step(SourceFile* file) {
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
bool check_tail(const SourceFile* file) {
    SourceFile walker = *file;
    FatResult result = FAT_OK;
    while (result == FAT_OK) {
        result = step(&walker);
    }
    return result == FAT_END;
}

// Moves to the cluster numbered `index`, checking the tail on arrival at the
// last one.
bool reach(SourceFile* file, uint32_t index, uint32_t last_index) {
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

uint16_t read_file(SourceFile* file, uint8_t* buffer, uint32_t want, uint16_t* done) {
    uint32_t cluster_bytes = file->volume->cluster_bytes;
    uint32_t last_index = (file->size - 1) / cluster_bytes;
    while (want > 0) {
        if (!reach(file, file->position / cluster_bytes, last_index)) {
            return DOS_ERROR_READ_FAULT;
        }
        // Gather the contiguous run that starts at the current cluster.
        uint32_t run_first = file->cluster;
        uint32_t in_cluster = file->position % cluster_bytes;
        uint32_t run_bytes = cluster_bytes - in_cluster;
        while (run_bytes < want) {
            uint32_t previous = file->cluster;
            if (!reach(file, file->cluster_index + 1, last_index)) {
                return DOS_ERROR_READ_FAULT;
            }
            if (file->cluster != previous + 1) {
                break;  // the next run starts here
            }
            run_bytes += cluster_bytes;
        }
        uint32_t bytes = run_bytes < want ? run_bytes : want;
        uint64_t offset = fat_cluster_offset(file->volume, run_first) + in_cluster;
        if (!source_read_exact(file->volume->fd, buffer, bytes, offset)) {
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
bool find_entry(const FatVolume* volume, const uint8_t name[ENTRY_NAME_BYTES],
                uint8_t entry[DIRECTORY_ENTRY_BYTES]) {
    FatRootCursor cursor;
    fat_root_start(volume, &cursor);
    while (fat_root_entry(volume, &cursor, entry) == FAT_OK) {
        if (entry[ENTRY_NAME] != ENTRY_DELETED && (entry[ENTRY_ATTRIBUTE] & OPENABLE_EXCLUDED) == 0 &&
            dos_name_matches(name, entry)) {
            return true;
        }
    }
    return false;
}

}  // namespace

bool host_is_source_path(const char* path) {
    uint8_t letter = upper(static_cast<uint8_t>(path[0]));
    return letter >= 'A' && letter <= 'Z' && path[1] == ':' && path[2] == '\\';
}

uint16_t host_source_open(const char* path, FileHandle* handle) {
    if (!host_is_source_path(path)) {
        return DOS_ERROR_PATH_NOT_FOUND;
    }
    uint8_t drive = static_cast<uint8_t>(upper(static_cast<uint8_t>(path[0])) - 'A');
    const char* name = path + 3;
    if (strchr(name, '\\') != nullptr) {
        return DOS_ERROR_PATH_NOT_FOUND;  // only the root holds source files
    }
    uint8_t pattern[ENTRY_NAME_BYTES];
    if (!dos_name_to_pattern(name, pattern) || memchr(pattern, '?', ENTRY_NAME_BYTES) != nullptr) {
        return DOS_ERROR_FILE_NOT_FOUND;  // no file has such a name
    }
    uint16_t index = 0;
    while (index < SOURCE_FILES_MAX && source_files[index].open) {
        ++index;
    }
    if (index == SOURCE_FILES_MAX) {
        return DOS_ERROR_TOO_MANY_OPEN;
    }

    const SourceDrive* source = source_drive(drive);
    if (source == nullptr || source->mount == FAT_NO_DRIVE) {
        return DOS_ERROR_PATH_NOT_FOUND;
    }
    if (source->mount == FAT_UNREADABLE) {
        return DOS_ERROR_READ_FAULT;
    }
    if (source->mount != FAT_MOUNTED) {
        return DOS_ERROR_GENERAL_FAILURE;
    }
    SourceFile file{};
    file.volume = &source->volume;
    file.serial = source->volume.serial;
    FoundEntry found;
    // The file the last search reported needs no walk.
    const bool reported = search_last_found(drive, name, &found) &&
                          (found.entry[ENTRY_ATTRIBUTE] & OPENABLE_EXCLUDED) == 0;
    if (!reported && !find_entry(file.volume, pattern, found.entry)) {
        return DOS_ERROR_FILE_NOT_FOUND;
    }
    file.open = true;
    file.size = load_le32(found.entry + ENTRY_SIZE);
    file.first_cluster = fat_entry_first_cluster(file.volume, found.entry);
    file.cluster = file.first_cluster;
    file.tortoise = file.first_cluster;
    file.power = 1;
    source_files[index] = file;
    *handle = static_cast<FileHandle>(SOURCE_HANDLE_FLAG | index);
    return DOS_OK;
}

uint16_t host_source_read(FileHandle handle, void* buffer, uint16_t count, uint16_t* done) {
    *done = 0;
    SourceFile* file = file_of(handle);
    if (file == nullptr) {
        return DOS_ERROR_INVALID_HANDLE;
    }
    // Nor does a file outlive the mount of its drive it was opened on.
    if (file->failed || file->volume->serial != file->serial) {
        return DOS_ERROR_READ_FAULT;
    }
    uint32_t left = file->size - file->position;
    uint32_t want = count < left ? count : left;
    if (want == 0) {
        return DOS_OK;
    }
    if (!fat_cluster_valid(file->volume, file->first_cluster)) {
        file->failed = true;
        return DOS_ERROR_READ_FAULT;
    }
    uint16_t status = read_file(file, static_cast<uint8_t*>(buffer), want, done);
    if (status != DOS_OK) {
        file->failed = true;
    }
    return status;
}

uint16_t host_source_close(FileHandle handle) {
    SourceFile* file = file_of(handle);
    if (file == nullptr) {
        return DOS_ERROR_INVALID_HANDLE;
    }
    file->open = false;  // the volume stays the drive's
    return DOS_OK;
}
