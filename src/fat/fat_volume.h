// The read-only FAT reader: FAT12, FAT16 and FAT32 volumes in a raw disk
// image or on a block device, root directory only. It knows nothing of drive
// letters: whoever opens the source hands it the descriptor.
//
// Nothing here trusts the source: every boot sector field is checked before
// use, every cluster number is checked against the volume, every chain walk
// is bounded, and every read that the source cannot satisfy in full is a
// failure. Memory stays small and fixed whatever the volume's size: FAT
// sectors pass through a small cache, the FAT is never loaded whole.
#pragma once
#include <cstddef>
#include <cstdint>

#include "fat/fat_layout.h"

// Storage, reached only through fat_storage.cpp ---------------------------------
// Reads exactly `bytes` bytes at `offset`: 0, or why not as the host's error
// number (EIO for a source that ends first).
int fat_storage_read(int fd, void* buffer, size_t bytes, uint64_t offset);
// Gives the descriptor back; a failed close of a source only read is not examined.
void fat_storage_close(int fd);
// A second descriptor of the same open, closed on exec; -1 on failure.
int fat_storage_duplicate(int fd);

// Volumes ------------------------------------------------------------
struct FatVolume {
    int fd;                     // -1: not mounted
    uint32_t serial;            // tells mounts apart in the caches
    uint8_t fat_bits;           // 12, 16 or 32
    uint32_t bytes_per_sector;  // 512 to 4096, a power of two
    uint32_t cluster_bytes;
    uint32_t cluster_count;     // data clusters, numbered 2 to cluster_count + 1
    uint64_t fat_offset;        // byte offset of the first FAT
    uint64_t root_offset;       // FAT12/16: byte offset of the fixed root
    uint32_t root_entries;      // entries the root can hold (FAT32: its sound chain)
    uint32_t root_cluster;      // FAT32: first cluster of the root; 0 otherwise
    uint64_t data_offset;       // byte offset of cluster 2
    // Why the last read of the source failed, as fat_storage_read gave it
    // (0: none has). The reads take the volume as const, as they change
    // nothing else of it; the reason stays with the volume for its owner.
    mutable int read_error;
};

// Reads exactly `bytes` bytes of the volume's source at `offset`; false on
// any error or a short read, whose reason is then the volume's read_error.
bool fat_read_source(const FatVolume* volume, void* buffer, size_t bytes, uint64_t offset);

enum FatMount : uint8_t {
    FAT_MOUNTED = 0,
    FAT_NO_DRIVE,     // no source: the descriptor given is negative
    FAT_UNREADABLE,   // the boot sector cannot be read
    FAT_NOT_FAT,      // the boot sector describes no FAT volume
};

enum FatResult : uint8_t {
    FAT_OK = 0,
    FAT_END,    // end of a chain, or of the directory
    FAT_FAULT,  // free, reserved, bad or out-of-range link
    FAT_UNREAD, // the source could not give the bytes: a failed or short read
};

// Checks the boot sector of the source open on `fd`. The volume takes the
// descriptor whatever the outcome: on success fat_unmount closes it, on
// failure it is closed here. A FAT32 root whose chain cannot be read to its
// end is FAT_UNREADABLE too: its size would otherwise be a guess.
FatMount fat_mount(int fd, FatVolume* volume);
void fat_unmount(FatVolume* volume);

// The link that follows `cluster` in the FAT.
FatResult fat_next_cluster(const FatVolume* volume, uint32_t cluster, uint32_t* next);
bool fat_cluster_valid(const FatVolume* volume, uint32_t cluster);
uint64_t fat_cluster_offset(const FatVolume* volume, uint32_t cluster);

// Position in the root directory: the index of the next entry to read, and
// for FAT32 the cluster that holds it.
struct FatRootCursor {
    uint32_t index;
    uint32_t cluster;
};
constexpr uint32_t ROOT_INDEX_ENDED = 0xFFFFFFFF;

void fat_root_start(const FatVolume* volume, FatRootCursor* cursor);
// Copies the entry at the cursor and moves the cursor on. FAT_END at the
// first 0x00 entry and at the end of the root (and from then on); FAT_UNREAD
// when the root cannot be read, FAT_FAULT when its chain is broken.
FatResult fat_root_entry(const FatVolume* volume, FatRootCursor* cursor,
                         uint8_t entry[DIRECTORY_ENTRY_BYTES]);
uint32_t fat_entry_first_cluster(const FatVolume* volume, const uint8_t* entry);
