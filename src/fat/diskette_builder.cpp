/*
 * Lays out the boot sector, FATs and root directory of a FAT12 diskette while files are added one
 * at a time. The whole FAT stays in memory, but only one root sector does, in a buffer that also
 * carries the boot sector at first and possibly the FAT's tail at the end. That sharing fixes the
 * order of calls: sectors are drained after the start, after each added file and after the files
 * end. Skipping a drain can lose root entries, because filling a new sector clears the one before
 * it.
 */
#include "fat/diskette_builder.h"

#include <cstring>

#include "platform/files.h"

namespace {

constexpr uint16_t FAT12_MEDIA_FILL = 0xF00;  // entry 0: the media byte, high bits set
constexpr const char* NO_LABEL = "NO NAME    ";
// A DOS date packs the years since 1980, the month and the day into 7, 4 and 5 bits, so 0x0021 is
// year 0, month 1, day 1.
constexpr uint16_t LABEL_DATE = 0x0021;       // 1980-01-01
constexpr uint32_t NO_SECTOR = 0xFFFFFFFF;

// 32-bit arithmetic only: a 16-bit build has no 64-bit division.
uint32_t clusters_for(uint32_t size, uint32_t cluster_bytes) {
    // Testing the remainder avoids the overflow that adding cluster_bytes - 1 to a size near 4 GiB
    // would cause. With 1024-byte clusters, 1025 bytes take 2 and 0 bytes take none.
    return size / cluster_bytes + (size % cluster_bytes != 0 ? 1 : 0);
}

void set_fat(DisketteBuilder* builder, uint32_t cluster, uint16_t value) {
    fat12_set_entry(cluster, builder->fat + fat12_entry_offset(cluster), value);
}

// The next root entry, in the sector it belongs to; a new sector starts empty.
uint8_t* next_root_entry(DisketteBuilder* builder) {
    const uint32_t per_sector = builder->sector_bytes / DIRECTORY_ENTRY_BYTES;
    const uint32_t sector = builder->slot / per_sector;
    // With 512-byte sectors, slots 0 to 15 share sector 0; slot 16 moves to sector 1 and wipes the
    // buffer, so sector 0 must have been handed out by then.
    if (builder->root_held != sector) {
        memset(builder->root, 0, sizeof builder->root);
        builder->root_held = sector;
    }
    uint8_t* entry = builder->root + (builder->slot % per_sector) * DIRECTORY_ENTRY_BYTES;
    builder->slot++;
    return entry;
}

}  // namespace

uint32_t diskette_max_fat_sectors(uint32_t bytes_per_sector) {
    return (FAT12_MAX_FAT_BYTES + bytes_per_sector - 1) / bytes_per_sector;
}

DisketteGeometry diskette_geometry_fault(const BootParams& params) {
    // Tested first, since the fields below mean something only in a block that passed
    // read_boot_params.
    if (!params.present) {
        return DISKETTE_NO_FAT;
    }
    // A present block has no fixed root only when it is FAT32, so this must precede the FAT width
    // test, which would also catch it.
    if (params.root_entries == 0) {
        return DISKETTE_FAT32;
    }
    if (params.fat_bits != 12) {
        return DISKETTE_NOT_FAT12;
    }
    if (params.fat_count > DISKETTE_MAX_FATS) {
        return DISKETTE_TOO_MANY_FATS;
    }
    // So the FAT fits DISKETTE_FAT_BUFFER_BYTES.
    if (params.sectors_per_fat > diskette_max_fat_sectors(params.bytes_per_sector)) {
        return DISKETTE_FAT_TOO_LARGE;
    }
    if (params.total_sectors > DISKETTE_MAX_SECTORS) {
        return DISKETTE_TOO_MANY_SECTORS;
    }
    return DISKETTE_GEOMETRY_OK;
}

uint32_t diskette_file_clusters(const BootParams& params, uint32_t size) {
    return clusters_for(size, static_cast<uint32_t>(params.sectors_per_cluster) * params.bytes_per_sector);
}

void diskette_start(DisketteBuilder* builder, const BootParams& params, const uint8_t* boot_sector) {
    builder->sector_bytes = params.bytes_per_sector;
    builder->cluster_bytes = static_cast<uint32_t>(params.sectors_per_cluster) * params.bytes_per_sector;
    builder->root_entries = params.root_entries;
    builder->root_sectors = params.root_sectors;
    builder->fat_sectors = params.sectors_per_fat;
    builder->fat_count = params.fat_count;
    builder->fat_offset = static_cast<uint64_t>(params.reserved_sectors) * params.bytes_per_sector;
    builder->root_offset = static_cast<uint64_t>(params.root_start) * params.bytes_per_sector;
    builder->data_offset = static_cast<uint64_t>(params.data_start) * params.bytes_per_sector;
    // The label counts only if it is neither blank nor the placeholder text; all 11 bytes are
    // compared, padding included.
    builder->has_label = params.extended && trimmed_length(params.label, EXTENDED_LABEL_BYTES) > 0 &&
                         memcmp(params.label, NO_LABEL, EXTENDED_LABEL_BYTES) != 0;
    memcpy(builder->label, params.label, EXTENDED_LABEL_BYTES);
    builder->boot_sector = boot_sector;
    builder->next_cluster = FIRST_DATA_CLUSTER;
    builder->slot = 0;
    builder->root_given = 0;
    // Matches no root sector, so the first entry clears the boot sector's bytes out of the shared
    // buffer.
    builder->root_held = NO_SECTOR;
    builder->fat_given = 0;
    builder->boot_given = false;
    builder->files_ended = false;
    memset(builder->fat, 0, sizeof builder->fat);
    set_fat(builder, 0, static_cast<uint16_t>(FAT12_MEDIA_FILL | params.media));
    set_fat(builder, 1, FAT12_END_OF_CHAIN_MARK);
}

void diskette_add_file(DisketteBuilder* builder, const uint8_t record[DIRECTORY_ENTRY_BYTES], DisketteFile* file) {
    const uint32_t size = load_le32(record + ENTRY_SIZE);
    const uint32_t clusters = clusters_for(size, builder->cluster_bytes);
    file->clusters = clusters;
    // An empty file owns no cluster and gets 0, while its offset still names the next free place,
    // where nothing is to be written.
    file->first_cluster = clusters > 0 ? builder->next_cluster : 0;
    file->offset = builder->data_offset +
                   static_cast<uint64_t>(builder->next_cluster - FIRST_DATA_CLUSTER) * builder->cluster_bytes;

    uint8_t* entry = next_root_entry(builder);
    memcpy(entry, record, DIRECTORY_ENTRY_BYTES);
    // A name that begins with 0xE5 would read as a free entry.
    if (entry[ENTRY_NAME] == ENTRY_DELETED) {
        entry[ENTRY_NAME] = ENTRY_KANJI_E5;
    }
    store_le16(entry + ENTRY_CLUSTER_LOW, static_cast<uint16_t>(file->first_cluster));
    for (uint32_t i = 0; i < clusters; ++i) {
        const uint32_t cluster = builder->next_cluster + i;
        // Three clusters from 5 on are linked 5 to 6, 6 to 7, and 7 to the end mark.
        set_fat(builder, cluster, i + 1 < clusters ? static_cast<uint16_t>(cluster + 1) : FAT12_END_OF_CHAIN_MARK);
    }
    builder->next_cluster += clusters;
}

void diskette_end_files(DisketteBuilder* builder) {
    // A full root simply goes without the label. The entry's other fields stay zero from the
    // clearing of its sector.
    if (builder->has_label && builder->slot < builder->root_entries) {
        uint8_t* label = next_root_entry(builder);
        memcpy(label + ENTRY_NAME, builder->label, EXTENDED_LABEL_BYTES);
        label[ENTRY_ATTRIBUTE] = ATTRIBUTE_VOLUME;
        store_le16(label + ENTRY_DATE, LABEL_DATE);
    }
    builder->files_ended = true;
}

bool diskette_next_sector(DisketteBuilder* builder, DisketteSector* sector) {
    if (!builder->boot_given) {
        // A sector larger than the captured 512 bytes keeps zeros behind them.
        memset(builder->root, 0, sizeof builder->root);
        memcpy(builder->root, builder->boot_sector, SECTOR_BYTES);
        builder->root_held = NO_SECTOR;
        builder->boot_given = true;
        sector->offset = 0;
        sector->bytes = builder->root;
        return true;
    }
    const uint32_t per_sector = builder->sector_bytes / DIRECTORY_ENTRY_BYTES;
    // Until the files end, only full sectors are ready: 20 entries at 16 per sector release one.
    // Afterwards the partly filled and untouched ones follow too.
    const uint32_t root_done = builder->files_ended ? builder->root_sectors : builder->slot / per_sector;
    if (builder->root_given < root_done) {
        const uint32_t index = builder->root_given++;
        // A sector that no entry reached is handed out as zeros, which mark the end of the
        // directory.
        if (builder->root_held != index) {
            memset(builder->root, 0, sizeof builder->root);
            builder->root_held = index;
        }
        sector->offset = builder->root_offset + static_cast<uint64_t>(index) * builder->sector_bytes;
        sector->bytes = builder->root;
        return true;
    }
    // The FAT waits for the last file, since each added file still changes it.
    if (!builder->files_ended || builder->fat_given == static_cast<uint32_t>(builder->fat_count) * builder->fat_sectors) {
        return false;
    }
    // Every copy of the FAT is the same.
    const uint32_t in_fat = builder->fat_given % builder->fat_sectors;
    // With 9 sectors per FAT, the sector counted as 11 is sector 2 of copy 1.
    const uint32_t copy = builder->fat_given / builder->fat_sectors;
    builder->fat_given++;
    sector->offset = builder->fat_offset +
                     (static_cast<uint64_t>(copy) * builder->fat_sectors + in_fat) * builder->sector_bytes;
    const uint32_t start = in_fat * builder->sector_bytes;
    if (start + builder->sector_bytes <= sizeof builder->fat) {
        sector->bytes = builder->fat + start;
        return true;
    }
    // Every root sector has been handed out: its buffer takes the FAT's tail.
    memset(builder->root, 0, sizeof builder->root);
    if (start < sizeof builder->fat) {
        memcpy(builder->root, builder->fat + start, sizeof builder->fat - start);
    }
    builder->root_held = NO_SECTOR;
    sector->bytes = builder->root;
    return true;
}

uint32_t diskette_clusters_used(const DisketteBuilder* builder) {
    return builder->next_cluster - FIRST_DATA_CLUSTER;
}
