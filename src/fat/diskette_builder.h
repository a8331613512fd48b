// The FAT12 diskette made from a boot image: sector 0 the captured boot
// sector (zeros behind its 512 bytes), the geometry its parameter block's,
// every FAT the same, the root directory with the files in image order and
// the volume label behind them, and each file's data contiguous from
// cluster 2 on, in the same order. A boot loader that expects its first root
// files at the start of the data area finds them there.
//
// Pure, freestanding code with fixed memory: the builder hands out the system
// area a sector at a time and says where each file's bytes go; the caller
// writes them, to a file or to memory, on a diskette that starts as zeros.
//
//   if (diskette_geometry_fault(params) != DISKETTE_GEOMETRY_OK) refuse;
//   DisketteBuilder b;  DisketteSector s;  DisketteFile f;
//   diskette_start(&b, params, boot_sector);
//   while (diskette_next_sector(&b, &s)) write s.bytes, b.sector_bytes long, at s.offset;
//   for each entry of the image, in order:
//       diskette_add_file(&b, entry.record, &f);  copy entry.size bytes to f.offset;
//       while (diskette_next_sector(&b, &s)) write s;
//   diskette_end_files(&b);
//   while (diskette_next_sector(&b, &s)) write s;
#pragma once
#include <cstdint>

#include "fat/boot_params.h"
#include "fat/fat_layout.h"

// What keeps a parameter block from describing a FAT12 diskette, in the
// order they are tested. Sectors of at least 512 bytes and a FAT that holds
// every cluster come with a present parameter block.
enum DisketteGeometry : uint8_t {
    DISKETTE_GEOMETRY_OK = 0,
    DISKETTE_NO_FAT,            // no parameter block that describes a FAT volume
    DISKETTE_FAT32,             // no fixed root directory
    DISKETTE_NOT_FAT12,         // a FAT16 or FAT32 cluster count
    DISKETTE_TOO_MANY_FATS,     // more than 2 FATs
    DISKETTE_FAT_TOO_LARGE,     // more FAT sectors than a FAT12 FAT ever needs
    DISKETTE_TOO_MANY_SECTORS,  // more sectors than the 16-bit count holds
};
constexpr uint8_t DISKETTE_MAX_FATS = 2;
constexpr uint32_t DISKETTE_MAX_SECTORS = 0xFFFF;
DisketteGeometry diskette_geometry_fault(const BootParams& params);
// FAT12_MAX_FAT_BYTES in whole sectors.
uint32_t diskette_max_fat_sectors(uint32_t bytes_per_sector);
// The clusters a file of `size` bytes takes.
uint32_t diskette_file_clusters(const BootParams& params, uint32_t size);

// The largest FAT12 FAT, in whole sectors of the smallest size. A larger
// sector that reaches past it is handed out through the root's buffer, free
// by then, with the zeros that every FAT holds past its last entry: the
// buffer never holds more than a FAT can, whatever the sector size.
constexpr uint32_t DISKETTE_FAT_BUFFER_BYTES =
    (FAT12_MAX_FAT_BYTES + MIN_SECTOR_BYTES - 1) / MIN_SECTOR_BYTES * MIN_SECTOR_BYTES;

struct DisketteBuilder {
    uint32_t sector_bytes;
    uint32_t cluster_bytes;
    uint32_t root_entries;
    uint32_t root_sectors;
    uint32_t fat_sectors;
    uint8_t fat_count;
    uint64_t fat_offset;
    uint64_t root_offset;
    uint64_t data_offset;
    bool has_label;
    uint8_t label[EXTENDED_LABEL_BYTES];
    const uint8_t* boot_sector;  // the caller's 512 bytes, until handed out

    uint32_t next_cluster;       // the first free cluster
    uint32_t slot;               // root entries filled
    uint32_t root_given;         // root sectors handed out
    uint32_t root_held;          // the root sector that `root` holds
    uint32_t fat_given;          // FAT sectors handed out, over every copy
    bool boot_given;
    bool files_ended;
    uint8_t root[MAX_SECTOR_BYTES];  // a sector of the root; first the boot sector
    uint8_t fat[DISKETTE_FAT_BUFFER_BYTES];
};

// A sector of the system area, sector_bytes long, to be written at `offset`
// of the diskette before the builder is called again.
struct DisketteSector {
    uint64_t offset;
    const uint8_t* bytes;
};
// Where a file went: its first cluster (0 for an empty file) and clusters,
// and the offset of the diskette at which its bytes go.
struct DisketteFile {
    uint32_t first_cluster;
    uint32_t clusters;
    uint64_t offset;
};

// For a parameter block without a geometry fault; the boot sector's bytes
// must stay until the first sector has been handed out.
void diskette_start(DisketteBuilder* builder, const BootParams& params, const uint8_t* boot_sector);
// The next file, by its directory entry (an image record is one; its size
// included, its cluster field ignored). The caller has
// made sure that the files fit: no more than the root's entries, no more
// clusters than the diskette has.
void diskette_add_file(DisketteBuilder* builder, const uint8_t record[DIRECTORY_ENTRY_BYTES], DisketteFile* file);
// Adds the volume label, where the boot sector names one and the root has room.
void diskette_end_files(DisketteBuilder* builder);
// The next finished sector; false when there is none yet (or none left).
bool diskette_next_sector(DisketteBuilder* builder, DisketteSector* sector);
// Data clusters the files take.
uint32_t diskette_clusters_used(const DisketteBuilder* builder);
