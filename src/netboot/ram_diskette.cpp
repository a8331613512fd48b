// The image never leaves extended memory whole: the header and each record
// come into a near buffer, the system area comes from the diskette builder a
// sector at a time, and each file's data goes from the image to the diskette
// in block moves.
#include "netboot/ram_diskette.h"

#include "fat/boot_params.h"
#include "fat/diskette_builder.h"
#include "image/boot_sector_rule.h"
#include "image/format.h"
#include "image/image_walk.h"
#include "netboot/extended_memory.h"
#include "netboot/netboot.h"

namespace {

// What a BIOS diskette drive can be on top of what the builder lays out.
constexpr uint32_t MIN_DISKETTE_BYTES = 368640;   // 360 KB
constexpr uint32_t MAX_DISKETTE_BYTES = 2949120;  // 2.88 MB
constexpr uint16_t MAX_SECTORS_PER_TRACK = 63;    // 6 bits of CL
constexpr uint16_t MAX_HEADS = 255;               // DH

uint8_t header[IMAGE_HEADER_SIZE];
BootParams params;
DisketteBuilder builder;

// A diskette the builder lays out and INT 13h can address: IMAGE_ACCEPTED,
// or the verdict on the parameter block.
ImageVerdict read_geometry(ImageCheck* check) {
    read_boot_params(header + HEADER_BOOT_SECTOR, &params);
    if (diskette_geometry_fault(params) != DISKETTE_GEOMETRY_OK) {
        return IMAGE_NO_DISKETTE;
    }
    const uint16_t track_sectors = load_le16(header + BPB_SECTORS_PER_TRACK);
    const uint16_t heads = load_le16(header + BPB_HEADS);
    const uint32_t bytes = params.total_sectors * params.bytes_per_sector;
    if (track_sectors == 0 || track_sectors > MAX_SECTORS_PER_TRACK || heads == 0 || heads > MAX_HEADS ||
        bytes < MIN_DISKETTE_BYTES || bytes > MAX_DISKETTE_BYTES) {
        return IMAGE_NO_DISKETTE;
    }
    const uint32_t cylinder_sectors = static_cast<uint32_t>(track_sectors) * heads;
    check->geometry = DriveGeometry{params.bytes_per_sector, track_sectors, heads, params.total_sectors};
    check->cylinders = (params.total_sectors + cylinder_sectors - 1) / cylinder_sectors;
    if (check->cylinders > CHS_MAX_CYLINDERS) {
        return IMAGE_TOO_MANY_CYLINDERS;
    }
    check->clusters = params.cluster_count;
    check->diskette_bytes = bytes;
    return IMAGE_ACCEPTED;
}

enum Step : uint8_t { STEP_ENTRY, STEP_END, STEP_FAULT };

// The next entry, its record read into entry->record; STEP_FAULT with the
// verdict set at the first entry no capture writes.
Step next_entry(uint32_t image, ImageWalk* walk, ImageEntry* entry, ImageCheck* check) {
    const WalkStep ahead = walk_ahead(walk, entry);
    check->entry = entry->index;
    if (ahead == WALK_END) {
        return STEP_END;
    }
    if (ahead != WALK_ENTRY) {
        check->verdict = IMAGE_RECORD_CUT;
        return STEP_FAULT;
    }
    if (!extended_copy(physical(entry->record), image + static_cast<uint32_t>(entry->offset), FILE_RECORD_SIZE)) {
        check->verdict = IMAGE_UNREADABLE;
        return STEP_FAULT;
    }
    switch (walk_record(walk, entry)) {
    case WALK_ENTRY:
        return STEP_ENTRY;
    case WALK_TRUNCATED_DATA:
        check->verdict = IMAGE_DATA_CUT;
        return STEP_FAULT;
    default:
        check->verdict = IMAGE_RECORD_REFUSED;
        return STEP_FAULT;
    }
}

// Every sector the builder has finished, to the diskette.
bool write_sectors(uint32_t diskette) {
    DisketteSector sector;
    while (diskette_next_sector(&builder, &sector)) {
        if (!extended_copy(diskette + static_cast<uint32_t>(sector.offset), physical(sector.bytes),
                           builder.sector_bytes)) {
            return false;
        }
    }
    return true;
}

}  // namespace

void ram_diskette_check(uint32_t image, uint32_t image_bytes, ImageCheck* check) {
    *check = ImageCheck{};
    if (image_bytes < IMAGE_HEADER_SIZE) {
        check->verdict = IMAGE_SHORTER_THAN_HEADER;
        return;
    }
    if (!extended_copy(physical(header), image, IMAGE_HEADER_SIZE)) {
        check->verdict = IMAGE_UNREADABLE;
        return;
    }
    if (!boot_sector_accepted(header + HEADER_BOOT_SECTOR)) {
        check->verdict = IMAGE_BOOT_SECTOR_REFUSED;
        return;
    }
    const ImageVerdict geometry = read_geometry(check);
    const bool diskette = geometry == IMAGE_ACCEPTED;
    ImageWalk walk;
    walk_start(&walk, image_bytes);
    ImageEntry entry;
    Step step;
    while ((step = next_entry(image, &walk, &entry, check)) == STEP_ENTRY) {
        check->files++;
        if (diskette) {
            check->clusters_needed += diskette_file_clusters(params, entry.size);
        }
    }
    if (step == STEP_FAULT) {
        return;
    }
    check->entry = 0;
    if (!diskette) {
        check->verdict = geometry;
    } else if (check->files > params.root_entries) {
        check->verdict = IMAGE_ROOT_FULL;
    } else if (check->clusters_needed > check->clusters) {
        check->verdict = IMAGE_FILES_TOO_LARGE;
    } else {
        check->verdict = IMAGE_ACCEPTED;
    }
}

bool ram_diskette_build(uint32_t image, uint32_t image_bytes, const ImageCheck& check, uint32_t diskette) {
    if (!extended_zero(diskette, check.diskette_bytes)) {
        return false;
    }
    diskette_start(&builder, params, header + HEADER_BOOT_SECTOR);
    if (!write_sectors(diskette)) {
        return false;
    }
    ImageWalk walk;
    walk_start(&walk, image_bytes);
    ImageEntry entry;
    ImageCheck unused{};
    // The checked entries only, as many as the check counted.
    for (uint32_t i = 0; i < check.files; ++i) {
        if (next_entry(image, &walk, &entry, &unused) != STEP_ENTRY) {
            return false;
        }
        DisketteFile file;
        diskette_add_file(&builder, entry.record, &file);
        if (!extended_copy(diskette + static_cast<uint32_t>(file.offset), image + static_cast<uint32_t>(entry.data_offset),
                           entry.size) ||
            !write_sectors(diskette)) {
            return false;
        }
    }
    diskette_end_files(&builder);
    return write_sectors(diskette);
}
