// qvtimage restore: a new FAT12 diskette image from a boot image.
//
// The captured boot sector is sector 0 and its parameter block is the
// geometry. The files go into the root directory in image order and their
// data lies contiguously from cluster 2 on, in the same order: a boot loader
// that expects its first root files at the start of the data area, or at the
// sectors they held on a freshly made diskette, finds them there.
//
// The diskette is written to a temporary file beside its name and linked
// into place only when whole and flushed, so a failure leaves nothing.
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "boot_params.h"
#include "commands.h"
#include "host_output.h"
#include "image_reader.h"
#include "platform/files.h"
#include "fat/fat_volume.h"

namespace {

constexpr uint16_t FAT12_MEDIA_FILL = 0xF00;     // entry 0: the media byte, high bits set
constexpr uint16_t FAT12_END_OF_CHAIN = 0xFFF;
constexpr uint32_t FIRST_DATA_CLUSTER = 2;
constexpr const char* NO_LABEL = "NO NAME    ";
constexpr uint16_t LABEL_DATE = 0x0021;          // 1980-01-01
constexpr const char* TEMPORARY_SUFFIX = ".XXXXXX";
constexpr mode_t IMAGE_MODE = 0666;

void set_fat12(uint8_t* fat, uint32_t cluster, uint16_t value) {
    uint8_t* at = fat + cluster + cluster / 2;
    if (cluster % 2 == 0) {
        at[0] = static_cast<uint8_t>(value);
        at[1] = static_cast<uint8_t>((at[1] & 0xF0) | ((value >> 8) & 0x0F));
    } else {
        at[0] = static_cast<uint8_t>((at[0] & 0x0F) | ((value & 0x0F) << 4));
        at[1] = static_cast<uint8_t>(value >> 4);
    }
}

uint32_t clusters_for(uint32_t size, uint32_t cluster_bytes) {
    return static_cast<uint32_t>((static_cast<uint64_t>(size) + cluster_bytes - 1) / cluster_bytes);
}

bool has_label(const BootParams& params) {
    return params.extended && trimmed_length(params.label, EXTENDED_LABEL_BYTES) > 0 &&
           memcmp(params.label, NO_LABEL, EXTENDED_LABEL_BYTES) != 0;
}

// False when the parameter block cannot be laid out as a FAT12 diskette, or
// the files do not fit it; the reason is on stderr.
bool check_geometry(const char* path, const BootParams& params, const Image& image,
                    const ImageSummary& summary) {
    if (!params.present) {
        fprintf(stderr, "qvtimage: %s: the boot sector has no parameter block that describes a FAT volume; "
                        "restore takes its geometry from there\n", path);
        return false;
    }
    if (params.root_entries == 0) {
        fprintf(stderr, "qvtimage: %s: the parameter block describes a FAT32 volume; "
                        "restore makes FAT12 diskettes only\n", path);
        return false;
    }
    if (params.fat_bits != 12) {
        fprintf(stderr, "qvtimage: %s: the parameter block describes a FAT%u volume of %u clusters; "
                        "restore makes FAT12 diskettes only\n", path, params.fat_bits, params.cluster_count);
        return false;
    }
    if (params.bytes_per_sector < BOOT_SECTOR_SIZE) {
        fprintf(stderr, "qvtimage: %s: the parameter block gives sectors of %u bytes, smaller than the "
                        "%u-byte boot sector\n", path, params.bytes_per_sector, BOOT_SECTOR_SIZE);
        return false;
    }
    const uint64_t fat_entries = static_cast<uint64_t>(params.sectors_per_fat) * params.bytes_per_sector * 2 / 3;
    if (fat_entries < params.cluster_count + FIRST_DATA_CLUSTER) {
        fprintf(stderr, "qvtimage: %s: the parameter block's FAT of %u sectors cannot hold its %u clusters\n", path,
                params.sectors_per_fat, params.cluster_count);
        return false;
    }
    if (summary.file_count > params.root_entries) {
        fprintf(stderr, "qvtimage: %s: %u files do not fit the root directory of %u entries\n", path,
                summary.file_count, params.root_entries);
        return false;
    }
    const uint32_t cluster_bytes = static_cast<uint32_t>(params.sectors_per_cluster) * params.bytes_per_sector;
    uint64_t needed = 0;
    ImageWalk walk;
    walk_start(&walk);
    ImageEntry entry;
    while (walk_next(&image, &walk, &entry) == WALK_ENTRY) {
        needed += clusters_for(entry.size, cluster_bytes);
    }
    if (needed > params.cluster_count) {
        fprintf(stderr, "qvtimage: %s: the files need %llu clusters of %u bytes, but the diskette has only %u "
                        "(%u sectors of %u bytes)\n", path, static_cast<unsigned long long>(needed), cluster_bytes,
                params.cluster_count, params.total_sectors, params.bytes_per_sector);
        return false;
    }
    return true;
}

// Everything in front of the data area: boot sector, reserved sectors, the
// FATs and the root directory, built in memory and written at once.
bool write_diskette(int fd, const Image& image, const BootParams& params, const ImageSummary& summary,
                    uint32_t* clusters_used) {
    const uint32_t sector_bytes = params.bytes_per_sector;
    const uint64_t system_bytes = static_cast<uint64_t>(params.data_start) * sector_bytes;
    const uint64_t disk_bytes = static_cast<uint64_t>(params.total_sectors) * sector_bytes;
    if (ftruncate(fd, static_cast<off_t>(disk_bytes)) != 0) {
        return false;
    }
    uint8_t* system = static_cast<uint8_t*>(calloc(1, system_bytes));
    if (system == nullptr) {
        errno = ENOMEM;
        return false;
    }
    // A sector larger than the captured 512 bytes keeps zeros behind them.
    memcpy(system, image.header + HEADER_BOOT_SECTOR, BOOT_SECTOR_SIZE);
    uint8_t* fat = system + static_cast<uint64_t>(params.reserved_sectors) * sector_bytes;
    uint8_t* root = fat + static_cast<uint64_t>(params.fat_count) * params.sectors_per_fat * sector_bytes;
    set_fat12(fat, 0, static_cast<uint16_t>(FAT12_MEDIA_FILL | params.media));
    set_fat12(fat, 1, FAT12_END_OF_CHAIN);

    const uint32_t cluster_bytes = static_cast<uint32_t>(params.sectors_per_cluster) * sector_bytes;
    uint32_t next_cluster = FIRST_DATA_CLUSTER;
    uint32_t slot = 0;
    bool ok = true;
    ImageWalk walk;
    walk_start(&walk);
    ImageEntry entry;
    // The checked entries only: the file may change behind the check.
    while (ok && slot < summary.file_count && walk_next(&image, &walk, &entry) == WALK_ENTRY) {
        uint8_t* directory_entry = root + slot * DIRECTORY_ENTRY_BYTES;
        memcpy(directory_entry, entry.record, FILE_RECORD_SIZE);
        // A name that begins with 0xE5 would read as a free entry.
        if (directory_entry[RECORD_NAME] == ENTRY_DELETED) {
            directory_entry[RECORD_NAME] = ENTRY_KANJI_E5;
        }
        const uint32_t clusters = clusters_for(entry.size, cluster_bytes);
        const uint16_t first = clusters > 0 ? static_cast<uint16_t>(next_cluster) : 0;
        store_le16(directory_entry + ENTRY_CLUSTER_LOW, first);
        for (uint32_t i = 0; i < clusters; ++i) {
            const uint32_t cluster = next_cluster + i;
            set_fat12(fat, cluster, i + 1 < clusters ? static_cast<uint16_t>(cluster + 1) : FAT12_END_OF_CHAIN);
        }
        if (clusters > 0) {
            const uint64_t at = system_bytes + static_cast<uint64_t>(next_cluster - FIRST_DATA_CLUSTER) * cluster_bytes;
            ok = entry_copy_to(&image, entry, fd, at);
        }
        next_cluster += clusters;
        slot++;
    }
    if (ok && has_label(params) && slot < params.root_entries) {
        uint8_t* label = root + slot * DIRECTORY_ENTRY_BYTES;
        memcpy(label + RECORD_NAME, params.label, EXTENDED_LABEL_BYTES);
        label[RECORD_ATTRIBUTES] = ATTRIBUTE_VOLUME;
        store_le16(label + RECORD_DATE, LABEL_DATE);
    }
    // Every copy of the FAT is the same.
    const uint64_t fat_bytes = static_cast<uint64_t>(params.sectors_per_fat) * sector_bytes;
    for (uint8_t copy = 1; copy < params.fat_count; ++copy) {
        memcpy(fat + copy * fat_bytes, fat, fat_bytes);
    }
    if (ok) {
        ok = write_all_at(fd, system, system_bytes, 0);
    }
    free(system);
    *clusters_used = next_cluster - FIRST_DATA_CLUSTER;
    return ok;
}

// The new name is on the disk only once its directory is: flush that too.
void sync_directory_of(const char* path) {
    const char* slash = strrchr(path, '/');
    char* directory = slash == nullptr ? strdup(".") : strndup(path, slash == path ? 1 : static_cast<size_t>(slash - path));
    if (directory == nullptr) {
        return;
    }
    const int fd = open(directory, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        fsync(fd);
        close(fd);
    }
    free(directory);
}

}  // namespace

int command_restore(const char* image_path, const char* floppy_path) {
    Image image;
    ImageSummary summary;
    if (!image_open_checked(image_path, &image, &summary)) {
        return STATUS_BAD_INPUT;
    }
    BootParams params;
    read_boot_params(image.header + HEADER_BOOT_SECTOR, &params);
    if (!check_geometry(image_path, params, image, summary)) {
        image_unload(&image);
        return STATUS_BAD_INPUT;
    }
    struct stat existing;
    if (lstat(floppy_path, &existing) == 0) {
        fprintf(stderr, "qvtimage: %s already exists; restore writes a new diskette image only\n", floppy_path);
        image_unload(&image);
        return STATUS_BAD_INPUT;
    }
    const size_t path_length = strlen(floppy_path);
    char* temporary = static_cast<char*>(malloc(path_length + strlen(TEMPORARY_SUFFIX) + 1));
    if (temporary == nullptr) {
        fprintf(stderr, "qvtimage: out of memory\n");
        image_unload(&image);
        return STATUS_BAD_INPUT;
    }
    memcpy(temporary, floppy_path, path_length);
    strcpy(temporary + path_length, TEMPORARY_SUFFIX);
    const int fd = mkstemp(temporary);
    if (fd < 0) {
        fprintf(stderr, "qvtimage: %s: cannot create: %s\n", floppy_path, strerror(errno));
        free(temporary);
        image_unload(&image);
        return STATUS_BAD_INPUT;
    }
    // mkstemp makes the file private; a diskette image is an ordinary file.
    const mode_t mask = umask(0);
    umask(mask);
    fchmod(fd, IMAGE_MODE & ~mask);
    uint32_t clusters_used = 0;
    bool ok = write_diskette(fd, image, params, summary, &clusters_used) && fsync(fd) == 0;
    int saved = errno;
    if (close(fd) != 0 && ok) {
        ok = false;
        saved = errno;
    }
    const char* failed = "cannot write";
    if (ok && link(temporary, floppy_path) != 0) {
        // link, unlike rename, never replaces a file that appeared meanwhile.
        ok = false;
        saved = errno;
        failed = "cannot put the image in place";
    }
    unlink(temporary);
    free(temporary);
    if (ok) {
        sync_directory_of(floppy_path);
    }
    image_unload(&image);
    if (!ok) {
        fprintf(stderr, "qvtimage: %s: %s: %s; nothing restored\n", floppy_path, failed, strerror(saved));
        return STATUS_BAD_INPUT;
    }
    printf("%s: %u file%s, %u of %u clusters used, %u sectors of %u bytes\n", floppy_path, summary.file_count,
           summary.file_count == 1 ? "" : "s", clusters_used, params.cluster_count, params.total_sectors,
           params.bytes_per_sector);
    return STATUS_OK;
}
