// The BIOS parameter block of a boot sector: what qvtimage list shows and
// what the diskette builder lays a diskette out by. Pure code.
#pragma once
#include <cstdint>

// Parameter block places, from the sector's first byte.
constexpr uint16_t BPB_OEM_NAME = 3;
constexpr uint16_t BPB_OEM_NAME_BYTES = 8;
constexpr uint16_t BPB_BYTES_PER_SECTOR = 11;
constexpr uint16_t BPB_SECTORS_PER_CLUSTER = 13;
constexpr uint16_t BPB_RESERVED_SECTORS = 14;
constexpr uint16_t BPB_FAT_COUNT = 16;
constexpr uint16_t BPB_ROOT_ENTRIES = 17;
constexpr uint16_t BPB_TOTAL_SECTORS_16 = 19;
constexpr uint16_t BPB_MEDIA = 21;
constexpr uint16_t BPB_SECTORS_PER_FAT_16 = 22;
constexpr uint16_t BPB_SECTORS_PER_TRACK = 24;  // the geometry a BIOS disk call takes
constexpr uint16_t BPB_HEADS = 26;
constexpr uint16_t BPB_TOTAL_SECTORS_32 = 32;
constexpr uint16_t BPB_SECTORS_PER_FAT_32 = 36;
constexpr uint16_t BPB_FAT32_VERSION = 42;
constexpr uint16_t BPB_ROOT_CLUSTER = 44;
// The extended block: at 36 on FAT12 and FAT16, at 64 behind the FAT32 fields.
constexpr uint16_t EXTENDED_BLOCK_FAT16 = 36;
constexpr uint16_t EXTENDED_BLOCK_FAT32 = 64;
constexpr uint16_t EXTENDED_SIGNATURE_AT = 2;  // from the block's start
constexpr uint16_t EXTENDED_SERIAL_AT = 3;
constexpr uint16_t EXTENDED_LABEL_AT = 7;
constexpr uint16_t EXTENDED_LABEL_BYTES = 11;
constexpr uint16_t EXTENDED_TYPE_AT = 18;
constexpr uint16_t EXTENDED_TYPE_BYTES = 8;
constexpr uint8_t EXTENDED_SIGNATURE_LABELLED = 0x29;  // serial, label and type text
constexpr uint8_t EXTENDED_SIGNATURE_OLD = 0x28;       // serial only, no label or type text

constexpr uint16_t MIN_SECTOR_BYTES = 512;
constexpr uint16_t MAX_SECTOR_BYTES = 4096;
constexpr uint8_t MAX_SECTORS_PER_CLUSTER = 128;
constexpr uint32_t MAX_FAT32_CLUSTERS = 0x0FFFFFF5;

struct BootParams {
    bool present;              // the sector describes a FAT volume the FAT reader mounts
    uint16_t bytes_per_sector;
    uint8_t sectors_per_cluster;
    uint16_t reserved_sectors;
    uint8_t fat_count;
    uint16_t root_entries;
    uint32_t total_sectors;
    uint8_t media;
    uint32_t sectors_per_fat;
    uint32_t root_start;       // first sector of the fixed root, behind the FATs
    uint32_t root_sectors;
    uint32_t data_start;       // first sector of cluster 2
    uint32_t cluster_count;
    uint8_t fat_bits;          // 12, 16 or 32, by the cluster count
    uint32_t root_cluster;     // FAT32: first cluster of the root; 0 otherwise
    bool extended;             // an extended block with label and type text
    bool has_serial;           // a serial number (signature 0x28 or 0x29)
    uint32_t serial;
    uint8_t label[EXTENDED_LABEL_BYTES];
    uint8_t type_text[EXTENDED_TYPE_BYTES];
};

// Reads and checks the parameter block, the one rule for what is a FAT
// volume: present is false when its fields cannot describe one (a sector from
// before DOS 2, or no FAT at all). Nothing else of the sector is trusted.
void read_boot_params(const uint8_t* sector, BootParams* params);

// Trailing spaces dropped; the count of the bytes that remain.
uint16_t trimmed_length(const uint8_t* bytes, uint16_t count);
