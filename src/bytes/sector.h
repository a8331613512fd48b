// The sector: the unit DOS and the BIOS read a disk in, and the size of the
// boot sector that FAT begins with and that an image's header holds.
#pragma once
#include <cstdint>

constexpr uint16_t SECTOR_BYTES = 512;
