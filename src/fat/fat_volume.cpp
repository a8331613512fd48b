// FAT volumes: the boot sector check, FAT lookups through a small sector
// cache, and the walk of the root directory.
//
// The FAT type follows from the cluster count alone, as the FAT design
// defines it; the type text in the boot sector is a label and is ignored.
#include "fat/fat_volume.h"

#include <cstring>

#include "fat/boot_params.h"

namespace {

// Links at or above these end a chain (FAT12's is in fat_layout.h); the
// values just below them are reserved or mark a bad cluster.
constexpr uint32_t FAT16_END_OF_CHAIN_MIN = 0xFFF8;
constexpr uint32_t FAT32_END_OF_CHAIN_MIN = 0x0FFFFFF8;
constexpr uint32_t FAT32_LINK_MASK = 0x0FFFFFFF;  // the top four bits are reserved

// FAT sectors pass through this many cache slots; sequential files hit one
// slot for hundreds of links.
constexpr uint32_t FAT_CACHE_SLOTS = 8;
// A slot is filled with this many bytes of the FAT at once (whole sectors,
// since a sector is never larger), so that following a long chain costs one
// read per 4 KiB of FAT rather than one per sector.
constexpr uint32_t FAT_CACHE_BLOCK_BYTES = MAX_SECTOR_BYTES;

struct FatCacheSlot {
    uint32_t serial;  // 0: empty
    uint64_t offset;  // byte offset of the block in the source
    uint32_t length;  // bytes of the block that were read
    uint32_t age;
    uint8_t bytes[FAT_CACHE_BLOCK_BYTES];
};

FatCacheSlot fat_cache[FAT_CACHE_SLOTS];
uint32_t fat_cache_clock = 0;

// The directory sector read last, so that a search costs one read per sector
// rather than one per entry.
struct DirectorySector {
    uint32_t serial;  // 0: empty
    uint64_t offset;
    uint8_t bytes[MAX_SECTOR_BYTES];
};
DirectorySector directory_sector;

uint32_t mount_serial = 0;

// The sector of the first FAT that starts at byte `sector_offset` of the source.
const uint8_t* fat_sector(const FatVolume* volume, uint64_t sector_offset) {
    uint64_t block_offset =
        volume->fat_offset + (sector_offset - volume->fat_offset) / FAT_CACHE_BLOCK_BYTES * FAT_CACHE_BLOCK_BYTES;
    FatCacheSlot* oldest = &fat_cache[0];
    for (FatCacheSlot& slot : fat_cache) {
        if (slot.serial == volume->serial && slot.offset <= sector_offset &&
            sector_offset + volume->bytes_per_sector <= slot.offset + slot.length) {
            slot.age = ++fat_cache_clock;
            return slot.bytes + (sector_offset - slot.offset);
        }
        if (slot.age < oldest->age) {
            oldest = &slot;
        }
    }
    oldest->serial = 0;
    // The block stays within the system area, which ends where cluster 2
    // begins; a source cut short inside the block still serves the sector.
    uint64_t block_end = block_offset + FAT_CACHE_BLOCK_BYTES;
    if (block_end > volume->data_offset) {
        block_end = volume->data_offset > block_offset ? volume->data_offset : block_offset;
    }
    uint32_t length = static_cast<uint32_t>(block_end - block_offset);
    if (length < sector_offset - block_offset + volume->bytes_per_sector ||
        !fat_read_source(volume, oldest->bytes, length, block_offset)) {
        block_offset = sector_offset;
        length = volume->bytes_per_sector;
        if (!fat_read_source(volume, oldest->bytes, length, block_offset)) {
            return nullptr;
        }
    }
    oldest->serial = volume->serial;
    oldest->offset = block_offset;
    oldest->length = length;
    oldest->age = ++fat_cache_clock;
    return oldest->bytes + (sector_offset - block_offset);
}

// Byte `offset` of the first FAT; an entry may straddle two sectors (FAT12).
bool fat_byte(const FatVolume* volume, uint64_t offset, uint8_t* byte) {
    uint64_t in_sector = offset % volume->bytes_per_sector;
    const uint8_t* sector = fat_sector(volume, volume->fat_offset + offset - in_sector);
    if (sector == nullptr) {
        return false;
    }
    *byte = sector[in_sector];
    return true;
}

// One link of the chain; false at its end or fault, with *unread set when
// the FAT sector could not be read, so that "the chain ends here" and "the
// chain could not be followed" stay apart.
bool follow(const FatVolume* volume, uint32_t* cluster, bool* unread) {
    const FatResult step = fat_next_cluster(volume, *cluster, cluster);
    if (step == FAT_UNREAD) {
        *unread = true;
    }
    return step == FAT_OK;
}

// Number of distinct, soundly linked clusters in the chain from `first`, at
// most `cap`. Brent's cycle detection finds a loop; the clusters before its
// first repeat still count. A FAT sector that cannot be read sets *unread:
// the chain's length is then not known.
uint32_t chain_sound_length(const FatVolume* volume, uint32_t first, uint32_t cap, bool* unread) {
    uint32_t tortoise = first;
    uint32_t hare = first;
    uint32_t power = 1;
    uint32_t lambda = 0;
    uint32_t length = 1;
    while (length < cap) {
        if (!follow(volume, &hare, unread)) {
            return length;
        }
        ++lambda;
        if (hare == tortoise) {
            // A loop of lambda clusters; mu clusters lead into it.
            uint32_t lead = first;
            uint32_t ahead = first;
            for (uint32_t i = 0; i < lambda; ++i) {
                if (!follow(volume, &ahead, unread)) {
                    return length;
                }
            }
            uint32_t mu = 0;
            while (lead != ahead && mu < cap) {
                if (!follow(volume, &lead, unread) || !follow(volume, &ahead, unread)) {
                    return length;
                }
                ++mu;
            }
            uint32_t distinct = mu + lambda;
            return distinct < cap ? distinct : cap;
        }
        ++length;
        if (lambda == power) {
            tortoise = hare;
            power *= 2;
            lambda = 0;
        }
    }
    return length;
}

}  // namespace

bool fat_read_source(const FatVolume* volume, void* buffer, size_t bytes, uint64_t offset) {
    const int error = fat_storage_read(volume->fd, buffer, bytes, offset);
    if (error != 0) {
        volume->read_error = error;
    }
    return error == 0;
}

FatMount fat_mount(int fd, FatVolume* volume) {
    volume->fd = -1;
    volume->read_error = 0;
    if (fd < 0) {
        return FAT_NO_DRIVE;
    }
    uint8_t sector[SECTOR_BYTES];
    BootParams params;
    volume->read_error = fat_storage_read(fd, sector, sizeof sector, 0);
    const bool read = volume->read_error == 0;
    if (read) {
        read_boot_params(sector, &params);
    }
    if (!read || !params.present) {
        fat_storage_close(fd);
        return read ? FAT_NOT_FAT : FAT_UNREADABLE;
    }
    FatVolume v{};
    v.fd = fd;
    v.fat_bits = params.fat_bits;
    v.bytes_per_sector = params.bytes_per_sector;
    v.cluster_bytes = v.bytes_per_sector * params.sectors_per_cluster;
    v.cluster_count = params.cluster_count;
    v.fat_offset = static_cast<uint64_t>(params.reserved_sectors) * v.bytes_per_sector;
    v.root_offset = static_cast<uint64_t>(params.root_start) * v.bytes_per_sector;
    v.data_offset = static_cast<uint64_t>(params.data_start) * v.bytes_per_sector;
    v.root_cluster = params.root_cluster;
    v.serial = ++mount_serial;
    if (v.serial == 0) {  // 0 marks empty cache slots
        v.serial = ++mount_serial;
    }
    if (v.fat_bits == 32) {
        // The root holds what its sound chain holds, never more than a
        // directory can: a looping or broken chain ends the root early.
        uint32_t per_cluster = v.cluster_bytes / DIRECTORY_ENTRY_BYTES;
        uint32_t cap = (MAX_DIRECTORY_ENTRIES + per_cluster - 1) / per_cluster;
        bool unread = false;
        uint64_t entries =
            static_cast<uint64_t>(chain_sound_length(&v, v.root_cluster, cap, &unread)) * per_cluster;
        if (unread) {
            fat_storage_close(fd);
            volume->read_error = v.read_error;
            return FAT_UNREADABLE;
        }
        v.root_entries = static_cast<uint32_t>(entries < MAX_DIRECTORY_ENTRIES ? entries : MAX_DIRECTORY_ENTRIES);
    } else {
        v.root_entries = params.root_entries;
    }
    *volume = v;
    return FAT_MOUNTED;
}

void fat_unmount(FatVolume* volume) {
    if (volume->fd >= 0) {
        fat_storage_close(volume->fd);
    }
    volume->fd = -1;
}

bool fat_cluster_valid(const FatVolume* volume, uint32_t cluster) {
    return cluster >= FIRST_DATA_CLUSTER &&
           cluster - FIRST_DATA_CLUSTER < volume->cluster_count;
}

uint64_t fat_cluster_offset(const FatVolume* volume, uint32_t cluster) {
    return volume->data_offset +
           static_cast<uint64_t>(cluster - FIRST_DATA_CLUSTER) * volume->cluster_bytes;
}

FatResult fat_next_cluster(const FatVolume* volume, uint32_t cluster, uint32_t* next) {
    if (!fat_cluster_valid(volume, cluster)) {
        return FAT_FAULT;
    }
    uint32_t link = 0;
    uint32_t end_of_chain = 0;
    if (volume->fat_bits == 12) {
        // An entry may straddle two sectors: its bytes are fetched one by one.
        uint64_t offset = fat12_entry_offset(cluster);
        uint8_t pair[2] = {};
        if (!fat_byte(volume, offset, &pair[0]) || !fat_byte(volume, offset + 1, &pair[1])) {
            return FAT_UNREAD;
        }
        link = fat12_entry(cluster, pair);
        end_of_chain = FAT12_END_OF_CHAIN_MIN;
    } else {
        uint32_t width = volume->fat_bits / 8;
        uint64_t offset = static_cast<uint64_t>(cluster) * width;
        uint8_t bytes[4] = {};
        for (uint32_t i = 0; i < width; ++i) {
            if (!fat_byte(volume, offset + i, &bytes[i])) {
                return FAT_UNREAD;
            }
        }
        if (width == 2) {
            link = load_le16(bytes);
            end_of_chain = FAT16_END_OF_CHAIN_MIN;
        } else {
            link = load_le32(bytes) & FAT32_LINK_MASK;
            end_of_chain = FAT32_END_OF_CHAIN_MIN;
        }
    }
    if (link >= end_of_chain) {
        return FAT_END;
    }
    if (!fat_cluster_valid(volume, link)) {
        return FAT_FAULT;  // free, reserved, bad, or beyond the volume
    }
    *next = link;
    return FAT_OK;
}

void fat_root_start(const FatVolume* volume, FatRootCursor* cursor) {
    cursor->index = 0;
    cursor->cluster = volume->root_cluster;
}

FatResult fat_root_entry(const FatVolume* volume, FatRootCursor* cursor,
                         uint8_t entry[DIRECTORY_ENTRY_BYTES]) {
    if (cursor->index >= volume->root_entries) {
        cursor->index = ROOT_INDEX_ENDED;
        return FAT_END;
    }
    uint32_t per_cluster = volume->cluster_bytes / DIRECTORY_ENTRY_BYTES;
    uint64_t offset = 0;
    if (volume->fat_bits == 32) {
        if (!fat_cluster_valid(volume, cursor->cluster)) {
            cursor->index = ROOT_INDEX_ENDED;
            return FAT_FAULT;
        }
        offset = fat_cluster_offset(volume, cursor->cluster) +
                 static_cast<uint64_t>(cursor->index % per_cluster) * DIRECTORY_ENTRY_BYTES;
    } else {
        offset = volume->root_offset + static_cast<uint64_t>(cursor->index) * DIRECTORY_ENTRY_BYTES;
    }
    uint64_t in_sector = offset % volume->bytes_per_sector;
    uint64_t sector_offset = offset - in_sector;
    if (directory_sector.serial != volume->serial || directory_sector.offset != sector_offset) {
        directory_sector.serial = 0;
        if (!fat_read_source(volume, directory_sector.bytes, volume->bytes_per_sector, sector_offset)) {
            cursor->index = ROOT_INDEX_ENDED;
            return FAT_UNREAD;
        }
        directory_sector.serial = volume->serial;
        directory_sector.offset = sector_offset;
    }
    memcpy(entry, directory_sector.bytes + in_sector, DIRECTORY_ENTRY_BYTES);
    if (entry[ENTRY_NAME] == ENTRY_END) {
        cursor->index = ROOT_INDEX_ENDED;
        return FAT_END;
    }
    ++cursor->index;
    if (volume->fat_bits == 32 && cursor->index % per_cluster == 0 &&
        cursor->index < volume->root_entries) {
        uint32_t next = 0;
        const FatResult step = fat_next_cluster(volume, cursor->cluster, &next);
        if (step != FAT_OK) {
            // The mount measured the sound chain, so this only happens when
            // the source changed or failed under us: the rest of the root is
            // not known, which is no end.
            cursor->index = ROOT_INDEX_ENDED;
            return step == FAT_UNREAD ? FAT_UNREAD : FAT_FAULT;
        }
        cursor->cluster = next;
    }
    return FAT_OK;
}

uint32_t fat_entry_first_cluster(const FatVolume* volume, const uint8_t* entry) {
    uint32_t low = load_le16(entry + ENTRY_CLUSTER_LOW);
    if (volume->fat_bits != 32) {
        return low;  // the high word is not part of the number on FAT12/16
    }
    return low | (static_cast<uint32_t>(load_le16(entry + ENTRY_CLUSTER_HIGH)) << 16);
}
