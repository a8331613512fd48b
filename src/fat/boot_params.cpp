#include "fat/boot_params.h"

#include <cstring>

#include "image/format.h"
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
    params->sectors_per_fat = load_le16(sector + BPB_SECTORS_PER_FAT_16);
    const bool fat32_layout = params->sectors_per_fat == 0;
    if (fat32_layout) {
        params->sectors_per_fat = load_le32(sector + BPB_SECTORS_PER_FAT_32);
    }

    if (params->bytes_per_sector < MIN_SECTOR_BYTES || params->bytes_per_sector > MAX_SECTOR_BYTES ||
        !power_of_two(params->bytes_per_sector) || !power_of_two(params->sectors_per_cluster) ||
        params->reserved_sectors == 0 || params->fat_count == 0 || params->sectors_per_fat == 0 ||
        params->total_sectors == 0 || (fat32_layout && params->root_entries != 0)) {
        return;
    }
    params->root_sectors = static_cast<uint32_t>(
        (params->root_entries * DIRECTORY_ENTRY_BYTES + params->bytes_per_sector - 1u) / params->bytes_per_sector);
    const uint64_t data_start = static_cast<uint64_t>(params->reserved_sectors) +
                                static_cast<uint64_t>(params->fat_count) * params->sectors_per_fat +
                                params->root_sectors;
    if (data_start >= params->total_sectors) {
        return;
    }
    params->data_start = static_cast<uint32_t>(data_start);
    params->cluster_count = (params->total_sectors - params->data_start) / params->sectors_per_cluster;
    if (params->cluster_count == 0) {
        return;
    }
    params->fat_bits = fat_bits_for(params->cluster_count);
    params->present = true;

    const uint8_t* block = sector + (fat32_layout ? EXTENDED_BLOCK_FAT32 : EXTENDED_BLOCK_FAT16);
    const uint8_t signature = block[EXTENDED_SIGNATURE_AT];
    if (signature == EXTENDED_SIGNATURE || signature == EXTENDED_SIGNATURE_OLD) {
        params->has_serial = true;
        params->serial = load_le32(block + EXTENDED_SERIAL_AT);
    }
    if (signature == EXTENDED_SIGNATURE) {
        params->extended = true;
        memcpy(params->label, block + EXTENDED_LABEL_AT, EXTENDED_LABEL_BYTES);
        memcpy(params->type_text, block + EXTENDED_TYPE_AT, EXTENDED_TYPE_BYTES);
    }
}
