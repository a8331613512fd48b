// Absolute sector reads of a source drive.
#pragma once
#include <cstdint>

#include "bytes/sector.h"

// INT 25h: reads `count` sectors of SECTOR_BYTES from logical sector `first` of
// drive (0 = A:) into buffer. True when the carry came back clear.
bool dos_absolute_read(uint8_t drive, uint16_t count, uint32_t first, void* buffer);
