// The source drives of a host: each letter a DOS drive (drive/drive.h) over
// one open of its source, made at the drive's first use and held to the end
// of the run, and their absolute reads (platform/disk.h).
#pragma once
#include <cstddef>
#include <cstdint>

#include "drive/drive.h"

constexpr uint8_t DRIVE_COUNT = 26;  // A: to Z:
constexpr size_t DRIVE_VARIABLE_BYTES = 16;  // "QVTBOOT_DRIVE_", the letter, a zero

// The environment variable that names drive's source, QVTBOOT_DRIVE_<letter>,
// for drive below DRIVE_COUNT.
void source_drive_variable(uint8_t drive, char name[DRIVE_VARIABLE_BYTES]);

// Each host's own: opens drive's source for reading; -1 when the letter
// names no source or the source cannot be opened, or is no file of a disk.
// Only source_drive below opens a source for the run.
int source_drive_open(uint8_t drive);

// Drive's record, its source opened on the drive's first use and kept, with
// its FAT volume, to the end of the run: every service reads through it
// (absolute reads, the search, the files), so a run reads one diskette,
// whatever is renamed over the path or plugged in meanwhile. nullptr for a
// letter past Z:.
Drive* source_drive(uint8_t drive);
// Why a drive's search or file failed with `dos_error`, in the host's words:
// for a read fault, the reason the drive's failed read gave.
const char* source_drive_reason(uint8_t drive, uint16_t dos_error);

// Closes every drive, as the end of the process does for the product, so
// that the next use opens its source anew: for tests and the fuzz target,
// which make many runs in one process.
void source_drives_release();
