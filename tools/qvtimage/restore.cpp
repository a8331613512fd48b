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
#include <csignal>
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

// What a FAT12 diskette can be: 1 or 2 FATs, each no larger than the FAT of
// the most clusters FAT12 has (their links and the two reserved ones, 12 bits
// each), and a size that the 16-bit sector count holds. The system area is
// then small, and goes to the disk from buffers of fixed size.
constexpr uint8_t MAX_FAT_COUNT = 2;
constexpr uint32_t FAT12_MAX_FAT_BYTES = ((FAT12_MAX_CLUSTERS + FIRST_DATA_CLUSTER) * 3 + 1) / 2;
constexpr uint32_t MAX_DISKETTE_SECTORS = 0xFFFF;
constexpr uint32_t FAT_BUFFER_BYTES = (FAT12_MAX_FAT_BYTES + MAX_SECTOR_BYTES - 1) / MAX_SECTOR_BYTES * MAX_SECTOR_BYTES;
// The root directory goes to the disk this many bytes at a time.
constexpr uint32_t ROOT_PIECE_BYTES = 4096;
constexpr uint32_t ROOT_PIECE_ENTRIES = ROOT_PIECE_BYTES / DIRECTORY_ENTRY_BYTES;

uint8_t fat_buffer[FAT_BUFFER_BYTES];
uint8_t root_piece[ROOT_PIECE_BYTES];

uint32_t fat12_max_sectors(uint32_t bytes_per_sector) {
    return (FAT12_MAX_FAT_BYTES + bytes_per_sector - 1) / bytes_per_sector;
}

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
    if (params.fat_count > MAX_FAT_COUNT) {
        fprintf(stderr, "qvtimage: %s: the parameter block gives %u FATs; a FAT12 diskette has 1 or 2\n", path,
                params.fat_count);
        return false;
    }
    if (params.sectors_per_fat > fat12_max_sectors(params.bytes_per_sector)) {
        fprintf(stderr, "qvtimage: %s: the parameter block gives FATs of %u sectors; a FAT12 FAT never needs more "
                        "than %u of %u bytes\n", path, params.sectors_per_fat,
                fat12_max_sectors(params.bytes_per_sector), params.bytes_per_sector);
        return false;
    }
    if (params.total_sectors > MAX_DISKETTE_SECTORS) {
        fprintf(stderr, "qvtimage: %s: the parameter block gives %u sectors; a FAT12 diskette has at most %u\n",
                path, params.total_sectors, MAX_DISKETTE_SECTORS);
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
    walk_start(&walk, image.size);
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

// The diskette, on a file of its full size (zeros where nothing is written):
// sector 0, the root directory a piece at a time as the files are placed,
// each file's data, then every copy of the FAT. Memory is fixed: a FAT12 FAT
// is at most a few KiB.
bool write_diskette(int fd, const Image& image, const BootParams& params, const ImageSummary& summary,
                    uint32_t* clusters_used) {
    const uint32_t sector_bytes = params.bytes_per_sector;
    const uint64_t fat_offset = static_cast<uint64_t>(params.reserved_sectors) * sector_bytes;
    const uint64_t fat_bytes = static_cast<uint64_t>(params.sectors_per_fat) * sector_bytes;
    const uint64_t root_offset = fat_offset + params.fat_count * fat_bytes;
    const uint64_t data_offset = static_cast<uint64_t>(params.data_start) * sector_bytes;
    const uint64_t disk_bytes = static_cast<uint64_t>(params.total_sectors) * sector_bytes;
    if (fat_bytes > sizeof fat_buffer) {
        errno = EINVAL;  // check_geometry refuses such a FAT
        return false;
    }
    if (ftruncate(fd, static_cast<off_t>(disk_bytes)) != 0) {
        return false;
    }
    // A sector larger than the captured 512 bytes keeps zeros behind them.
    if (!write_all_at(fd, image.header + HEADER_BOOT_SECTOR, BOOT_SECTOR_SIZE, 0)) {
        return false;
    }
    memset(fat_buffer, 0, sizeof fat_buffer);
    set_fat12(fat_buffer, 0, static_cast<uint16_t>(FAT12_MEDIA_FILL | params.media));
    set_fat12(fat_buffer, 1, FAT12_END_OF_CHAIN);

    const uint32_t cluster_bytes = static_cast<uint32_t>(params.sectors_per_cluster) * sector_bytes;
    uint32_t next_cluster = FIRST_DATA_CLUSTER;
    uint32_t slot = 0;
    memset(root_piece, 0, sizeof root_piece);
    bool ok = true;
    ImageWalk walk;
    walk_start(&walk, image.size);
    ImageEntry entry;
    // The checked entries only: the file may change behind the check.
    while (ok && slot < summary.file_count && walk_next(&image, &walk, &entry) == WALK_ENTRY) {
        uint8_t* directory_entry = root_piece + (slot % ROOT_PIECE_ENTRIES) * DIRECTORY_ENTRY_BYTES;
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
            set_fat12(fat_buffer, cluster, i + 1 < clusters ? static_cast<uint16_t>(cluster + 1) : FAT12_END_OF_CHAIN);
        }
        if (clusters > 0) {
            ok = entry_copy_to(&image, entry, fd,
                               data_offset + static_cast<uint64_t>(next_cluster - FIRST_DATA_CLUSTER) * cluster_bytes);
        }
        next_cluster += clusters;
        slot++;
        if (ok && slot % ROOT_PIECE_ENTRIES == 0) {
            ok = write_all_at(fd, root_piece, ROOT_PIECE_BYTES,
                              root_offset + static_cast<uint64_t>(slot - ROOT_PIECE_ENTRIES) * DIRECTORY_ENTRY_BYTES);
            memset(root_piece, 0, sizeof root_piece);
        }
    }
    if (ok && has_label(params) && slot < params.root_entries) {
        uint8_t* label = root_piece + (slot % ROOT_PIECE_ENTRIES) * DIRECTORY_ENTRY_BYTES;
        memcpy(label + RECORD_NAME, params.label, EXTENDED_LABEL_BYTES);
        label[RECORD_ATTRIBUTES] = ATTRIBUTE_VOLUME;
        store_le16(label + RECORD_DATE, LABEL_DATE);
        slot++;
    }
    // The last, partly filled piece of the root.
    const uint32_t pending = slot % ROOT_PIECE_ENTRIES;
    if (ok && pending > 0) {
        ok = write_all_at(fd, root_piece, pending * DIRECTORY_ENTRY_BYTES,
                          root_offset + static_cast<uint64_t>(slot - pending) * DIRECTORY_ENTRY_BYTES);
    }
    // Every copy of the FAT is the same.
    for (uint8_t copy = 0; ok && copy < params.fat_count; ++copy) {
        ok = write_all_at(fd, fat_buffer, static_cast<size_t>(fat_bytes), fat_offset + copy * fat_bytes);
    }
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

// A signal that ends the run takes the unfinished diskette away with it.
const char* volatile temporary_to_remove = nullptr;

void remove_temporary_on_signal(int signal_number) {
    const char* temporary = temporary_to_remove;
    if (temporary != nullptr) {
        unlink(temporary);
    }
    raise(signal_number);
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
    catch_stop_signals(remove_temporary_on_signal);
    hold_stop_signals(true);
    const int fd = mkstemp(temporary);
    if (fd >= 0) {
        temporary_to_remove = temporary;
    }
    hold_stop_signals(false);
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
    hold_stop_signals(true);
    unlink(temporary);
    temporary_to_remove = nullptr;
    hold_stop_signals(false);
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
