// FAT's fixed layouts, for the reader and for the diskette builder: the
// directory entry, the type by cluster count, and the 12-bit FAT entry read
// and written side by side. Pure, freestanding code.
#pragma once
#include <cstdint>

#include "bytes/little_endian.h"
#include "bytes/sector.h"

constexpr uint32_t DIRECTORY_ENTRY_BYTES = 32;
// No FAT directory holds more entries; this also bounds the walk of a FAT32 root.
constexpr uint32_t MAX_DIRECTORY_ENTRIES = 65536;

// The type follows from the count of data clusters alone: up to 4,084 is
// FAT12, up to 65,524 FAT16, anything more FAT32.
constexpr uint32_t FAT12_MAX_CLUSTERS = 4084;
constexpr uint32_t FAT16_MAX_CLUSTERS = 65524;
constexpr uint8_t fat_bits_for(uint32_t cluster_count) {
    return cluster_count <= FAT12_MAX_CLUSTERS ? 12 : cluster_count <= FAT16_MAX_CLUSTERS ? 16 : 32;
}
// Clusters 0 and 1 are reserved; the data area begins with cluster 2.
constexpr uint32_t FIRST_DATA_CLUSTER = 2;

// Directory entry fields.
constexpr uint32_t ENTRY_NAME = 0;  // 8 + 3 bytes, space padded
constexpr uint32_t ENTRY_NAME_BYTES = 11;
constexpr uint32_t ENTRY_ATTRIBUTE = 11;
constexpr uint32_t ENTRY_CLUSTER_HIGH = 20;  // FAT32 only
constexpr uint32_t ENTRY_TIME = 22;
constexpr uint32_t ENTRY_DATE = 24;
constexpr uint32_t ENTRY_CLUSTER_LOW = 26;
constexpr uint32_t ENTRY_SIZE = 28;
constexpr uint8_t ENTRY_END = 0x00;      // first byte: no entry from here on
constexpr uint8_t ENTRY_DELETED = 0xE5;  // first byte: free entry
constexpr uint8_t ENTRY_KANJI_E5 = 0x05; // first byte: stands for 0xE5

// FAT12 entries: 12 bits each, two in three bytes, so that cluster n's entry
// lies in the two bytes from n + n/2 on, in the low 12 bits for an even n
// and the high 12 for an odd one.
constexpr uint16_t FAT12_ENTRY_MASK = 0xFFF;
// A link at or above this ends a chain; the values just below are reserved
// or mark a bad cluster.
constexpr uint16_t FAT12_END_OF_CHAIN_MIN = 0xFF8;
// The end-of-chain mark written.
constexpr uint16_t FAT12_END_OF_CHAIN_MARK = 0xFFF;
// The largest FAT12 FAT: an entry for every cluster and the two reserved ones.
constexpr uint32_t FAT12_MAX_FAT_BYTES = ((FAT12_MAX_CLUSTERS + FIRST_DATA_CLUSTER) * 3 + 1) / 2;

constexpr uint32_t fat12_entry_offset(uint32_t cluster) {
    return cluster + cluster / 2;
}
// `pair` is the two FAT bytes at fat12_entry_offset(cluster).
inline uint16_t fat12_entry(uint32_t cluster, const uint8_t* pair) {
    const uint16_t both = load_le16(pair);
    return static_cast<uint16_t>(cluster % 2 == 0 ? both & FAT12_ENTRY_MASK : both >> 4);
}
inline void fat12_set_entry(uint32_t cluster, uint8_t* pair, uint16_t value) {
    const uint16_t both = load_le16(pair);
    store_le16(pair, cluster % 2 == 0
                         ? static_cast<uint16_t>((both & 0xF000) | (value & FAT12_ENTRY_MASK))
                         : static_cast<uint16_t>((both & 0x000F) | (value << 4)));
}
