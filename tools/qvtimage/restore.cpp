// qvtimage restore: a new FAT12 diskette image from a boot image, laid out
// by the diskette builder (fat/diskette_builder.h).
//
// The diskette is written to a hidden temporary file beside its name and
// put in place only when whole and flushed, so a failure leaves nothing.
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "fat/boot_params.h"
#include "fat/diskette_builder.h"
#include "commands.h"
#include "host/exact_io.h"
#include "host.h"
#include "image_checks.h"
#include "image_reader.h"
#include "messages.h"

namespace {

// False when the parameter block cannot be laid out as a FAT12 diskette, or
// the files do not fit it; the reason is on stderr.
bool check_geometry(const char* path, const BootParams& params, const Image& image,
                    const ImageSummary& summary) {
    switch (diskette_geometry_fault(params)) {
    case DISKETTE_GEOMETRY_OK:
        break;
    case DISKETTE_NO_FAT:
        complain("%s: the boot sector has no parameter block that describes a FAT volume; "
                        "restore takes its geometry from there", path);
        return false;
    case DISKETTE_FAT32:
        complain("%s: the parameter block describes a FAT32 volume; "
                        "restore makes FAT12 diskettes only", path);
        return false;
    case DISKETTE_NOT_FAT12:
        complain("%s: the parameter block describes a FAT%u volume of %u clusters; "
                        "restore makes FAT12 diskettes only", path, params.fat_bits, params.cluster_count);
        return false;
    case DISKETTE_TOO_MANY_FATS:
        complain("%s: the parameter block gives %u FATs; a FAT12 diskette has 1 or 2", path,
                params.fat_count);
        return false;
    case DISKETTE_FAT_TOO_LARGE:
        complain("%s: the parameter block gives FATs of %u sectors; a FAT12 FAT never needs more "
                        "than %u of %u bytes", path, params.sectors_per_fat,
                diskette_max_fat_sectors(params.bytes_per_sector), params.bytes_per_sector);
        return false;
    case DISKETTE_TOO_MANY_SECTORS:
        complain("%s: the parameter block gives %u sectors; a FAT12 diskette has at most %u",
                path, params.total_sectors, DISKETTE_MAX_SECTORS);
        return false;
    }
    if (summary.file_count > params.root_entries) {
        complain("%s: %u files do not fit the root directory of %u entries", path,
                 summary.file_count, params.root_entries);
        return false;
    }
    uint64_t needed = 0;
    ImageWalk walk;
    walk_start(&walk, image.size);
    ImageEntry entry;
    while (walk_next(&image, &walk, &entry) == WALK_ENTRY) {
        needed += diskette_file_clusters(params, entry.size);
    }
    if (needed > params.cluster_count) {
        const uint32_t cluster_bytes = static_cast<uint32_t>(params.sectors_per_cluster) * params.bytes_per_sector;
        complain("%s: the files need %llu clusters of %u bytes, but the diskette has only %u "
                        "(%u sectors of %u bytes)", path, static_cast<unsigned long long>(needed), cluster_bytes,
                params.cluster_count, params.total_sectors, params.bytes_per_sector);
        return false;
    }
    return true;
}

// The builder's state holds the whole FAT: too large for the stack.
DisketteBuilder builder;

// Writes the sectors the builder has finished.
bool write_sectors(int fd) {
    DisketteSector sector;
    while (diskette_next_sector(&builder, &sector)) {
        if (!host_write_exact_at(fd, sector.bytes, builder.sector_bytes, sector.offset)) {
            return false;
        }
    }
    return true;
}

// The diskette, on a file of its full size (zeros where nothing is written).
bool write_diskette(int fd, const Image& image, const BootParams& params, const ImageSummary& summary,
                    uint32_t* clusters_used) {
    const uint64_t disk_bytes = static_cast<uint64_t>(params.total_sectors) * params.bytes_per_sector;
    if (!host_set_size(fd, disk_bytes)) {
        return false;
    }
    diskette_start(&builder, params, image.header + HEADER_BOOT_SECTOR);
    bool ok = write_sectors(fd);
    uint32_t placed = 0;
    ImageWalk walk;
    walk_start(&walk, image.size);
    ImageEntry entry;
    // The checked entries only: the file may change behind the check.
    while (ok && placed < summary.file_count && walk_next(&image, &walk, &entry) == WALK_ENTRY) {
        DisketteFile file;
        diskette_add_file(&builder, entry.record, &file);
        ok = (file.clusters == 0 || entry_copy_to(&image, entry, fd, file.offset)) && write_sectors(fd);
        placed++;
    }
    if (ok) {
        diskette_end_files(&builder);
        ok = write_sectors(fd);
    }
    *clusters_used = diskette_clusters_used(&builder);
    return ok;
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
    if (host_path_taken(floppy_path)) {
        complain("%s already exists; restore writes a new diskette image only", floppy_path);
        image_unload(&image);
        return STATUS_BAD_INPUT;
    }
    // A stop of the run takes the unfinished diskette away with it.
    host_clean_up_on_stop(host_remove_beside);
    host_hold_stop();
    const int fd = host_create_beside(floppy_path);
    host_release_stop();
    if (fd < 0) {
        complain("%s: cannot create: %s", floppy_path, host_reason(errno));
        image_unload(&image);
        return STATUS_BAD_INPUT;
    }
    uint32_t clusters_used = 0;
    bool ok = write_diskette(fd, image, params, summary, &clusters_used) && host_flush(fd);
    int saved = errno;
    if (!host_close(fd) && ok) {
        ok = false;
        saved = errno;
    }
    const char* failed = "cannot write";
    if (ok && !host_put_in_place(floppy_path)) {
        ok = false;
        saved = errno;
        failed = "cannot put the image in place";
    }
    host_hold_stop();
    host_remove_beside();
    host_release_stop();
    host_finish_beside();
    image_unload(&image);
    if (!ok) {
        complain("%s: %s: %s; nothing restored", floppy_path, failed, host_reason(saved));
        return STATUS_BAD_INPUT;
    }
    print_line(stdout, "%s: %u file%s, %u of %u clusters used, %u sectors of %u bytes", floppy_path,
               summary.file_count, summary.file_count == 1 ? "" : "s", clusters_used, params.cluster_count,
               params.total_sectors, params.bytes_per_sector);
    return STATUS_OK;
}
