// The image never leaves extended memory whole: the header and each record
// come into a near buffer, file data goes from the image to the diskette in
// one block move per file.
#include "netboot/ram_diskette.h"

#include <cstring>

#include "image/boot_sector_rule.h"
#include "image/format.h"
#include "image/image_walk.h"
#include "netboot/extended_memory.h"
#include "netboot/netboot.h"

namespace {

constexpr uint16_t BPB_BYTES_PER_SECTOR = 11;
constexpr uint16_t BPB_SECTORS_PER_CLUSTER = 13;
constexpr uint16_t BPB_RESERVED_SECTORS = 14;
constexpr uint16_t BPB_FAT_COUNT = 16;
constexpr uint16_t BPB_ROOT_ENTRIES = 17;
constexpr uint16_t BPB_TOTAL_SECTORS_16 = 19;
constexpr uint16_t BPB_MEDIA = 21;
constexpr uint16_t BPB_SECTORS_PER_FAT = 22;
constexpr uint16_t BPB_SECTORS_PER_TRACK = 24;
constexpr uint16_t BPB_HEADS = 26;
constexpr uint16_t BPB_TOTAL_SECTORS_32 = 32;
constexpr uint16_t BPB_EXTENDED_SIGNATURE = 38;
constexpr uint16_t BPB_LABEL = 43;
constexpr uint16_t LABEL_BYTES = 11;
constexpr const char* NO_LABEL = "NO NAME    ";
constexpr uint16_t LABEL_DATE = 0x0021;  // 1980-01-01
constexpr uint8_t ATTRIBUTE_VOLUME = 0x08;
constexpr uint8_t ATTRIBUTE_DIRECTORY = 0x10;
constexpr uint16_t ENTRY_CLUSTER = 26;
constexpr uint8_t ENTRY_DELETED = 0xE5;
constexpr uint8_t ENTRY_KANJI_E5 = 0x05;

constexpr uint16_t MIN_SECTOR_BYTES = 512;
constexpr uint16_t MAX_SECTOR_BYTES = 4096;
constexpr uint32_t FAT12_MAX_CLUSTERS = 4084;
constexpr uint32_t FIRST_DATA_CLUSTER = 2;
constexpr uint32_t FAT12_MAX_FAT_BYTES = ((FAT12_MAX_CLUSTERS + FIRST_DATA_CLUSTER) * 3 + 1) / 2;
constexpr uint16_t FAT12_MEDIA_FILL = 0xF00;
constexpr uint16_t FAT12_END_OF_CHAIN = 0xFFF;
constexpr uint8_t MAX_FAT_COUNT = 2;
constexpr uint16_t MAX_SECTORS_PER_TRACK = 63;
constexpr uint16_t MAX_HEADS = 255;
constexpr uint32_t MIN_DISKETTE_BYTES = 368640;   // 360 KB
constexpr uint32_t MAX_DISKETTE_BYTES = 2949120;  // 2.88 MB
constexpr uint16_t ROOT_PIECE_ENTRIES = 64;

struct Layout {
    uint16_t sector_bytes;
    uint32_t cluster_bytes;
    uint8_t fat_count;
    uint16_t root_entries;
    uint32_t fat_offset, fat_bytes, root_offset, data_offset;
    uint8_t media;
    bool label;
};

uint8_t header[IMAGE_HEADER_SIZE];
uint8_t fat[(FAT12_MAX_FAT_BYTES + MAX_SECTOR_BYTES - 1) / MAX_SECTOR_BYTES * MAX_SECTOR_BYTES];
uint8_t root_piece[ROOT_PIECE_ENTRIES * FILE_RECORD_SIZE];

bool power_of_two(uint32_t value) {
    return value != 0 && (value & (value - 1)) == 0;
}

// The parameter block as a FAT12 diskette of 360 KB to 2.88 MB; false when
// it is none.
bool read_layout(const uint8_t* sector, Layout* layout, ImageCheck* check) {
    const uint16_t sector_bytes = load_le16(sector + BPB_BYTES_PER_SECTOR);
    const uint8_t cluster_sectors = sector[BPB_SECTORS_PER_CLUSTER];
    const uint16_t reserved = load_le16(sector + BPB_RESERVED_SECTORS);
    const uint8_t fat_count = sector[BPB_FAT_COUNT];
    const uint16_t root_entries = load_le16(sector + BPB_ROOT_ENTRIES);
    uint32_t total = load_le16(sector + BPB_TOTAL_SECTORS_16);
    if (total == 0) {
        total = load_le32(sector + BPB_TOTAL_SECTORS_32);
    }
    const uint16_t fat_sectors = load_le16(sector + BPB_SECTORS_PER_FAT);
    const uint16_t track_sectors = load_le16(sector + BPB_SECTORS_PER_TRACK);
    const uint16_t heads = load_le16(sector + BPB_HEADS);
    if (sector_bytes < MIN_SECTOR_BYTES || sector_bytes > MAX_SECTOR_BYTES || !power_of_two(sector_bytes) ||
        !power_of_two(cluster_sectors) || reserved == 0 || fat_count == 0 || fat_count > MAX_FAT_COUNT ||
        root_entries == 0 || fat_sectors == 0 || total == 0 || track_sectors == 0 ||
        track_sectors > MAX_SECTORS_PER_TRACK || heads == 0 || heads > MAX_HEADS) {
        return false;
    }
    const uint64_t bytes = static_cast<uint64_t>(total) * sector_bytes;
    if (bytes < MIN_DISKETTE_BYTES || bytes > MAX_DISKETTE_BYTES) {
        return false;
    }
    const uint32_t fat_bytes = static_cast<uint32_t>(fat_sectors) * sector_bytes;
    const uint32_t root_sectors = (root_entries * FILE_RECORD_SIZE + sector_bytes - 1u) / sector_bytes;
    const uint32_t data_start = reserved + fat_count * static_cast<uint32_t>(fat_sectors) + root_sectors;
    if (data_start >= total || fat_bytes > sizeof fat) {
        return false;
    }
    const uint32_t clusters = (total - data_start) / cluster_sectors;
    if (clusters == 0 || clusters > FAT12_MAX_CLUSTERS || fat_bytes * 2 / 3 < clusters + FIRST_DATA_CLUSTER) {
        return false;
    }
    layout->sector_bytes = sector_bytes;
    layout->cluster_bytes = static_cast<uint32_t>(cluster_sectors) * sector_bytes;
    layout->fat_count = fat_count;
    layout->root_entries = root_entries;
    layout->fat_offset = static_cast<uint32_t>(reserved) * sector_bytes;
    layout->fat_bytes = fat_bytes;
    layout->root_offset = layout->fat_offset + fat_count * fat_bytes;
    layout->data_offset = data_start * sector_bytes;
    layout->media = sector[BPB_MEDIA];
    layout->label = sector[BPB_EXTENDED_SIGNATURE] == EXTENDED_SIGNATURE &&
                    memcmp(sector + BPB_LABEL, NO_LABEL, LABEL_BYTES) != 0 &&
                    memcmp(sector + BPB_LABEL, "           ", LABEL_BYTES) != 0;
    check->clusters = clusters;
    check->geometry = DisketteGeometry{sector_bytes, track_sectors, heads, total};
    check->diskette_bytes = static_cast<uint32_t>(bytes);
    return true;
}

uint32_t clusters_for(uint32_t size, uint32_t cluster_bytes) {
    return size / cluster_bytes + (size % cluster_bytes != 0 ? 1 : 0);
}

void set_fat12(uint32_t cluster, uint16_t value) {
    uint8_t* at = fat + cluster + cluster / 2;
    if (cluster % 2 == 0) {
        at[0] = static_cast<uint8_t>(value);
        at[1] = static_cast<uint8_t>((at[1] & 0xF0) | ((value >> 8) & 0x0F));
    } else {
        at[0] = static_cast<uint8_t>((at[0] & 0x0F) | ((value & 0x0F) << 4));
        at[1] = static_cast<uint8_t>(value >> 4);
    }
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

Layout layout;

}  // namespace

void ram_diskette_check(uint32_t image, uint32_t image_bytes, ImageCheck* check) {
    memset(check, 0, sizeof *check);
    if (image_bytes < IMAGE_HEADER_SIZE) {
        check->verdict = IMAGE_SHORTER_THAN_HEADER;
        return;
    }
    if (!extended_copy(physical(header), image, IMAGE_HEADER_SIZE)) {
        check->verdict = IMAGE_UNREADABLE;
        return;
    }
    if (!boot_sector_accepted(header)) {
        check->verdict = IMAGE_BOOT_SECTOR_REFUSED;
        return;
    }
    ImageWalk walk;
    walk_start(&walk, image_bytes);
    ImageEntry entry;
    Step step;
    const bool diskette = read_layout(header, &layout, check);
    while ((step = next_entry(image, &walk, &entry, check)) == STEP_ENTRY) {
        check->files++;
        if (diskette) {
            check->clusters_needed += clusters_for(entry.size, layout.cluster_bytes);
        }
    }
    if (step == STEP_FAULT) {
        return;
    }
    check->entry = 0;
    if (!diskette) {
        check->verdict = IMAGE_NO_DISKETTE;
    } else if (check->files > layout.root_entries) {
        check->verdict = IMAGE_ROOT_FULL;
    } else if (check->clusters_needed > check->clusters) {
        check->verdict = IMAGE_FILES_TOO_LARGE;
    } else {
        check->verdict = IMAGE_ACCEPTED;
    }
}

bool ram_diskette_build(uint32_t image, uint32_t image_bytes, const ImageCheck& check, uint32_t diskette) {
    if (!extended_zero(diskette, check.diskette_bytes) ||
        !extended_copy(diskette, physical(header), BOOT_SECTOR_SIZE)) {
        return false;
    }
    memset(fat, 0, sizeof fat);
    set_fat12(0, static_cast<uint16_t>(FAT12_MEDIA_FILL | layout.media));
    set_fat12(1, FAT12_END_OF_CHAIN);
    memset(root_piece, 0, sizeof root_piece);
    ImageWalk walk;
    walk_start(&walk, image_bytes);
    ImageEntry found;
    ImageCheck unused{};
    uint32_t next_cluster = FIRST_DATA_CLUSTER;
    uint32_t slot = 0;
    for (uint32_t i = 0; i < check.files; ++i) {
        if (next_entry(image, &walk, &found, &unused) != STEP_ENTRY) {
            return false;
        }
        const uint32_t size = found.size;
        uint8_t* entry = root_piece + (slot % ROOT_PIECE_ENTRIES) * FILE_RECORD_SIZE;
        memcpy(entry, found.record, FILE_RECORD_SIZE);
        if (entry[RECORD_NAME] == ENTRY_DELETED) {
            entry[RECORD_NAME] = ENTRY_KANJI_E5;  // 0xE5 first would read as a free entry
        }
        const uint32_t clusters = clusters_for(size, layout.cluster_bytes);
        store_le16(entry + ENTRY_CLUSTER, clusters > 0 ? static_cast<uint16_t>(next_cluster) : 0);
        for (uint32_t c = 0; c < clusters; ++c) {
            const uint32_t cluster = next_cluster + c;
            set_fat12(cluster, c + 1 < clusters ? static_cast<uint16_t>(cluster + 1) : FAT12_END_OF_CHAIN);
        }
        if (size > 0 && !extended_copy(diskette + layout.data_offset + (next_cluster - FIRST_DATA_CLUSTER) *
                                                                         layout.cluster_bytes,
                                       image + static_cast<uint32_t>(found.data_offset), size)) {
            return false;
        }
        next_cluster += clusters;
        slot++;
        if (slot % ROOT_PIECE_ENTRIES == 0) {
            if (!extended_copy(diskette + layout.root_offset + (slot - ROOT_PIECE_ENTRIES) * FILE_RECORD_SIZE,
                               physical(root_piece), sizeof root_piece)) {
                return false;
            }
            memset(root_piece, 0, sizeof root_piece);
        }
    }
    if (layout.label && slot < layout.root_entries) {
        uint8_t* label = root_piece + (slot % ROOT_PIECE_ENTRIES) * FILE_RECORD_SIZE;
        memcpy(label + RECORD_NAME, header + BPB_LABEL, LABEL_BYTES);
        label[RECORD_ATTRIBUTES] = ATTRIBUTE_VOLUME;
        store_le16(label + RECORD_DATE, LABEL_DATE);
        slot++;
    }
    const uint32_t pending = slot % ROOT_PIECE_ENTRIES;
    if (pending > 0 && !extended_copy(diskette + layout.root_offset + (slot - pending) * FILE_RECORD_SIZE,
                                      physical(root_piece), pending * FILE_RECORD_SIZE)) {
        return false;
    }
    for (uint8_t copy = 0; copy < layout.fat_count; ++copy) {
        if (!extended_copy(diskette + layout.fat_offset + copy * layout.fat_bytes, physical(fat), layout.fat_bytes)) {
            return false;
        }
    }
    return true;
}
