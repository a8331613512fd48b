// Absolute sector reads of a source drive.
#pragma once
#include <cstdint>

constexpr uint16_t SECTOR_BYTES = 512;

// INT 25h: reads `count` sectors of 512 bytes from logical sector `first` of
// drive (0 = A:) into buffer. True when the carry came back clear.
bool dos_absolute_read(uint8_t drive, uint16_t count, uint32_t first, void* buffer);
