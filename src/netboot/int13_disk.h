// The RAM diskette as drive 00h: the resident block placed below the top of
// base memory, INT 13h, INT 15h and INT 1Eh pointed into it, the equipment
// word showing one diskette drive.
#pragma once
#include <cstdint>

struct DriveGeometry {
    uint16_t sector_bytes;
    uint16_t sectors_per_track;
    uint16_t heads;
    uint32_t total_sectors;
};

// Base memory holds the resident block with room for DOS below it.
bool disk_has_room();
// Fills the block's record, the memory map without the diskette's bytes
// at diskette included (memory_hide), and puts the block in place. False
// when base memory has no room for the block, no diskette drive holds the
// diskette, or the memory map does not fit. The drive type is the BIOS's for
// the size: 360 KB 01h, 720 KB 03h, 1.2 MB 02h, 1.44 MB 04h, 2.88 MB 06h; a
// size between two takes the larger. A write-protected diskette refuses
// writes with status 03h.
bool disk_install(const DriveGeometry& geometry, uint32_t diskette, uint32_t diskette_bytes, bool write_protected,
                  uint16_t* resident_segment);
