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
// Fills the resident block's hiding of [diskette, diskette + bytes) from
// INT 15h E820h, E801h and 88h.
void memory_hide(uint32_t diskette, uint32_t diskette_bytes);
