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
#include "diskette_fit.h"
#include "host/exact_io.h"
#include "host/stop_lock.h"
#include "host.h"
#include "image_checks.h"
#include "image_reader.h"
#include "messages.h"
#include "new_file.h"

namespace {

// Whether the image's files fit the diskette its parameter block describes;
// the reason is on stderr when they do not.
bool check_geometry(const char* path, const BootParams& params, const Image& image,
                    const ImageSummary& summary) {
    uint64_t needed = 0;
    if (diskette_geometry_fault(params) == DISKETTE_GEOMETRY_OK) {
        ImageWalk walk;
        walk_start(&walk, image.size);
        ImageEntry entry;
        while (walk_next(&image, &walk, &entry) == WALK_ENTRY) {
            needed += diskette_file_clusters(params, entry.size);
        }
    }
    return diskette_fits(path, "restore", "FAT12 diskettes", params, summary.file_count, needed);
}

// The builder's state holds the whole FAT: too large for the stack.
DisketteBuilder builder;

// Writes the sectors the builder has finished.
bool write_sectors(int fd) {
    DisketteSector sector;
    while (diskette_next_sector(&builder, &sector)) {
        if (!os_write_exact_at(fd, sector.bytes, builder.sector_bytes, sector.offset)) {
            return false;
        }
    }
    return true;
}

// The diskette, on a file of its full size (zeros where nothing is written).
bool write_diskette(int fd, const Image& image, const BootParams& params, const ImageSummary& summary,
                    uint32_t* clusters_used) {
    const uint64_t disk_bytes = static_cast<uint64_t>(params.total_sectors) * params.bytes_per_sector;
    if (!tool_set_size(fd, disk_bytes)) {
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
        ok = (file.clusters == 0 || entry_copy_to(&image, entry, nullptr, fd, file.offset)) && write_sectors(fd);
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
    if (tool_path_taken(floppy_path)) {
        complain("%s already exists; restore writes a new diskette image only", quoted(floppy_path).text);
        image_unload(&image);
        return STATUS_BAD_INPUT;
    }
    // Sectors and files go where the builder puts them, not in order.
    NewFile file;
    if (!new_file_begin(floppy_path, false, &file)) {
        complain("%s: cannot create: %s", quoted(floppy_path).text, tool_reason(errno));
        image_unload(&image);
        return STATUS_BAD_INPUT;
    }
    uint32_t clusters_used = 0;
    const bool written = write_diskette(file.fd, image, params, summary, &clusters_used);
    NewFileFailure failure;
    const bool ok = new_file_finish(floppy_path, &file, written, &failure);
    image_unload(&image);
    if (!ok) {
        complain("%s: %s: %s; nothing restored", quoted(floppy_path).text, failure.what, tool_reason(failure.error));
        return STATUS_BAD_INPUT;
    }
    print_line(stdout, "%s: %u file%s, %u of %u clusters used, %u sectors of %u bytes", floppy_path,
               summary.file_count, summary.file_count == 1 ? "" : "s", clusters_used, params.cluster_count,
               params.total_sectors, params.bytes_per_sector);
    return STATUS_OK;
}
