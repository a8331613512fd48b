// The source drives of the Linux host (disk.cpp): drive letters that name
// raw disk images or block devices, each a DOS drive (drive/drive.h) held
// open for the run, and their absolute reads (platform/disk.h).
#pragma once
#include <cstdint>

#include "drive/drive.h"

constexpr uint8_t DRIVE_COUNT = 26;  // A: to Z:

// Opens drive's source by its path, for reading; -1 when the letter names no
// source or the source cannot be opened (a directory, a FIFO, a character
// device). Only source_drive below opens a source for the run.
int source_drive_open(uint8_t drive);
// The host path of drive's source as the environment names it; nullptr for
// a letter that names no source.
const char* host_source_drive_path(uint8_t drive);

// Drive's record, its source opened on the drive's first use and kept, with
// its FAT volume, to the end of the run: every service reads through it
// (absolute reads, the search, the files), so a run reads one diskette,
// whatever is renamed over the path or plugged in meanwhile. nullptr for a
// letter past Z:.
Drive* source_drive(uint8_t drive);
// Closes every drive, as the end of the process does for the product, so
// that the next use opens its source anew: for tests and the fuzz target,
// which make many runs in one process.
void source_drives_release();
