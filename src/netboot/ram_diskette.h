// The image in extended memory, checked whole before anything changes, then
// laid out as the diskette `qvtimage restore` makes of it, in extended
// memory too.
#pragma once
#include <cstdint>

#include "netboot/int13_disk.h"

// The cylinders INT 13h addresses: CH and bits 6-7 of CL.
constexpr uint32_t CHS_MAX_CYLINDERS = 1024;

enum ImageVerdict : uint8_t {
    IMAGE_ACCEPTED = 0,
    IMAGE_SHORTER_THAN_HEADER,  // fewer than the header's 513 bytes
    IMAGE_BOOT_SECTOR_REFUSED,  // no 55 AA, no short jump, or a jump by one byte
    IMAGE_RECORD_CUT,           // the image ends inside a record
    IMAGE_DATA_CUT,             // a record's size runs past the end
    IMAGE_RECORD_REFUSED,       // a record no capture writes, or one too many
    IMAGE_NO_DISKETTE,          // the parameter block describes no diskette of 360 KB to 2.88 MB
    IMAGE_TOO_MANY_CYLINDERS,   // its geometry puts sectors past the cylinders CHS addresses
    IMAGE_ROOT_FULL,            // more files than the root directory holds
    IMAGE_FILES_TOO_LARGE,      // the files need more clusters than the diskette has
    IMAGE_UNREADABLE,           // the BIOS could not move the image's bytes
};

struct ImageCheck {
    ImageVerdict verdict;
    uint32_t files;             // entries walked
    uint32_t entry;             // the entry at fault, from 1
    uint32_t clusters_needed;
    uint32_t clusters;          // of the diskette
    uint32_t cylinders;         // the geometry's, for IMAGE_TOO_MANY_CYLINDERS
    DriveGeometry geometry;
    uint32_t diskette_bytes;
};

void ram_diskette_check(uint32_t image, uint32_t image_bytes, ImageCheck* check);
// False when the BIOS could not move the bytes.
bool ram_diskette_build(uint32_t image, uint32_t image_bytes, const ImageCheck& check, uint32_t diskette);
