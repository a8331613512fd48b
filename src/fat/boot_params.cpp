#include "fat/boot_params.h"

#include <cstring>

#include "fat/fat_layout.h"

namespace {

bool power_of_two(uint32_t value) {
    return value != 0 && (value & (value - 1)) == 0;
}

}  // namespace

uint16_t trimmed_length(const uint8_t* bytes, uint16_t count) {
    while (count > 0 && (bytes[count - 1] == ' ' || bytes[count - 1] == 0)) {
        count--;
    }
    return count;
}

void read_boot_params(const uint8_t* sector, BootParams* params) {
    memset(params, 0, sizeof *params);
    params->bytes_per_sector = load_le16(sector + BPB_BYTES_PER_SECTOR);
    params->sectors_per_cluster = sector[BPB_SECTORS_PER_CLUSTER];
    params->reserved_sectors = load_le16(sector + BPB_RESERVED_SECTORS);
    params->fat_count = sector[BPB_FAT_COUNT];
    params->root_entries = load_le16(sector + BPB_ROOT_ENTRIES);
    params->total_sectors = load_le16(sector + BPB_TOTAL_SECTORS_16);
    if (params->total_sectors == 0) {
        params->total_sectors = load_le32(sector + BPB_TOTAL_SECTORS_32);
    }
    params->media = sector[BPB_MEDIA];
    const uint16_t sectors_per_fat_16 = load_le16(sector + BPB_SECTORS_PER_FAT_16);
    params->sectors_per_fat = sectors_per_fat_16;
    const bool fat32_layout = sectors_per_fat_16 == 0;
    if (fat32_layout) {
        params->sectors_per_fat = load_le32(sector + BPB_SECTORS_PER_FAT_32);
    }

    // Properness of the sector size: 512 to 4096 and a power of two.
    bool sound = params->bytes_per_sector >= MIN_SECTOR_BYTES && params->bytes_per_sector <= MAX_SECTOR_BYTES &&
                 power_of_two(params->bytes_per_sector);
    // Properness of the cluster size: 1 to 128 sectors and a power of two.
    sound = sound && params->sectors_per_cluster <= MAX_SECTORS_PER_CLUSTER &&
            power_of_two(params->sectors_per_cluster);
    // The reserved area holds at least the boot sector.
    sound = sound && params->reserved_sectors != 0;
    // At least one FAT, of at least one sector; DOS takes any number of copies.
    sound = sound && params->fat_count != 0 && params->sectors_per_fat != 0;
    // A volume of at least one sector.
    sound = sound && params->total_sectors != 0;
    if (!sound) {
        return;
    }
    // The fixed root takes whole sectors, rounded up as DOS rounds it.
    params->root_sectors = static_cast<uint32_t>(
        (params->root_entries * DIRECTORY_ENTRY_BYTES + params->bytes_per_sector - 1u) / params->bytes_per_sector);
    // The system area fits in the volume, and at least one cluster follows it.
    const uint64_t root_start = static_cast<uint64_t>(params->reserved_sectors) +
                                static_cast<uint64_t>(params->fat_count) * params->sectors_per_fat;
    const uint64_t data_start = root_start + params->root_sectors;
    if (data_start >= params->total_sectors) {
        return;
    }
    params->root_start = static_cast<uint32_t>(root_start);
    params->data_start = static_cast<uint32_t>(data_start);
    params->cluster_count = (params->total_sectors - params->data_start) / params->sectors_per_cluster;
    if (params->cluster_count == 0 || params->cluster_count > MAX_FAT32_CLUSTERS) {
        return;
    }
    params->fat_bits = fat_bits_for(params->cluster_count);
    // The FAT has an entry for every cluster and the two reserved ones.
    const uint64_t links = static_cast<uint64_t>(params->cluster_count) + FIRST_DATA_CLUSTER;
    const uint64_t fat_needs = params->fat_bits == 12 ? (links * 3 + 1) / 2 : links * (params->fat_bits / 8u);
    if (fat_needs > static_cast<uint64_t>(params->sectors_per_fat) * params->bytes_per_sector) {
        return;
    }
    if (params->fat_bits == 32) {
        // FAT32: no fixed root, no 16-bit FAT size, version 0.0, and a root
        // chain that starts inside the volume.
        params->root_cluster = load_le32(sector + BPB_ROOT_CLUSTER);
        if (params->root_entries != 0 || !fat32_layout || load_le16(sector + BPB_FAT32_VERSION) != 0 ||
            params->root_cluster < FIRST_DATA_CLUSTER ||
            params->root_cluster - FIRST_DATA_CLUSTER >= params->cluster_count) {
            return;
        }
    } else if (params->root_entries == 0) {
        // FAT12 and FAT16: a fixed root of at least one entry.
        return;
    }
    params->present = true;

    const uint8_t* block = sector + (fat32_layout ? EXTENDED_BLOCK_FAT32 : EXTENDED_BLOCK_FAT16);
    const uint8_t signature = block[EXTENDED_SIGNATURE_AT];
    if (signature == EXTENDED_SIGNATURE_LABELLED || signature == EXTENDED_SIGNATURE_OLD) {
        params->has_serial = true;
        params->serial = load_le32(block + EXTENDED_SERIAL_AT);
    }
    if (signature == EXTENDED_SIGNATURE_LABELLED) {
        params->extended = true;
        memcpy(params->label, block + EXTENDED_LABEL_AT, EXTENDED_LABEL_BYTES);
        memcpy(params->type_text, block + EXTENDED_TYPE_AT, EXTENDED_TYPE_BYTES);
    }
}
