// Whether a boot image's files fit the diskette its boot sector describes:
// the one rule for restore, which makes that diskette, and create, which
// makes an image only a capture of such a diskette gives.
#pragma once
#include <cstdint>

#include "fat/boot_params.h"

// True when the parameter block describes a FAT12 diskette the diskette
// builder lays out, and `file_count` files taking `clusters` clusters in all
// fit its root directory and its data area. Otherwise false, with the reason
// on stderr behind `path`; `command` names who refuses and `product` what it
// makes ("restore", "FAT12 diskettes").
bool diskette_fits(const char* path, const char* command, const char* product, const BootParams& params,
                   uint32_t file_count, uint64_t clusters);
