// Where the image and the RAM diskette go in extended memory, and the
// memory map the booted system sees without the diskette.
#pragma once
#include <cstdint>

// The image is fetched here; the diskette goes at the top of the highest
// usable range below 4 GiB, above the image.
constexpr uint32_t IMAGE_ADDRESS = 0x100000;

struct MemoryPlan {
    uint32_t image;           // physical addresses
    uint32_t diskette;
    uint32_t extended_bytes;  // usable memory above 1 MiB, all ranges counted
};

// False when the memory the BIOS reports cannot hold both; *plan then
// still tells how much there is.
bool memory_plan(uint32_t image_bytes, uint32_t diskette_bytes, MemoryPlan* plan);
// One entry of INT 15h E820h's map, as the BIOS gives it.
struct [[gnu::packed]] MapEntry {
    uint32_t base_low, base_high, length_low, length_high, type;
};

constexpr uint8_t MAX_HIDDEN_ENTRIES = 50;

// What the INT 15h hook answers once the diskette is hidden: E820h walks the
// map, E801h and 88h report at most what lies below the diskette.
struct HiddenMemory {
    MapEntry map[MAX_HIDDEN_ENTRIES];
    uint16_t e801_low_kib;      // at most this much between 1 and 16 MiB
    uint16_t e801_high_blocks;  // at most this many 64 KiB blocks above 16 MiB
    uint16_t extended_kib;      // at most this much above 1 MiB, for 88h
    uint8_t map_count;          // 0: the BIOS has no E820h, which it answers
};

// The BIOS's E820h map has room to spare in a HiddenMemory: the diskette
// cuts one entry in two, and the map may change by one entry when the
// network ROM unloads.
bool memory_map_fits();
// The BIOS's memory as the booted system sees it, without [diskette,
// diskette + bytes): a usable E820h entry that begins below the range ends
// where the range begins, one that begins inside it begins where the range
// ends (or becomes reserved when nothing of it lies above), and the part
// above the range of an entry around it follows as an entry of its own.
// False when the map does not fit.
bool memory_hide(uint32_t diskette, uint32_t diskette_bytes, HiddenMemory* hidden);
