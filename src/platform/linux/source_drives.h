// The source drives of the Linux host (source_drives.cpp): drive letters that name
// raw disk images or block devices, each a DOS drive of
// hosted/source_drives.h.
#pragma once
#include <cstdint>

#include "platform/hosted/source_drives.h"

// source_drive_open opens drive's source by its path: a directory, a FIFO or
// a character device is no source.

// The host path of drive's source as the environment names it; nullptr for
// a letter that names no source.
const char* host_source_drive_path(uint8_t drive);
