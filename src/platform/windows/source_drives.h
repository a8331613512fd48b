// Source drives on Windows: a letter names a raw drive (\\.\A:) or, when
// QVTBOOT_DRIVE_<letter> is set, a diskette image file.
#pragma once
#include <cstddef>
#include <cstdint>

#include "platform/hosted/source_drives.h"

// The image file that QVTBOOT_DRIVE_<letter> names, in UTF-16; false when
// the variable is not set (or empty), and the letter is a raw drive.
bool host_source_image_path(uint8_t drive, wchar_t* path, size_t size);
