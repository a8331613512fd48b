// The source drives of the Linux host: drive letters that name raw disk
// images or block devices, each held open for the run with its mounted FAT
// volume, and the directory search state kept per drive.
#pragma once
#include <cstdint>

#include "fat/fat_volume.h"

// Source drives (source_drives.cpp) ------------------------------------------
constexpr uint8_t DRIVE_COUNT = 26;  // A: to Z:

// Opens drive's source by its path, for reading; -1 when the letter names no
// source or the source cannot be opened (a directory, a FIFO, a character
// device). Only the drive record below opens a source for the run.
int source_drive_open(uint8_t drive);

// A drive as the run holds it: its source opened once, on the drive's first
// use, and its FAT volume mounted from that same open. Every service reads
// through it (absolute reads, the search, the files), so a run reads one
// diskette, whatever is renamed over the path or plugged in meanwhile.
struct SourceDrive {
    bool opened;     // the open was made; its outcome holds for the run
    int fd;          // the source; -1 when there is none
    FatMount mount;  // FAT_MOUNTED: volume is the source's FAT volume
    FatVolume volume;
};
// Drive's record, opened on first use; nullptr for a letter past Z:.
const SourceDrive* source_drive(uint8_t drive);
// Drive's mounted volume; nullptr when it has no source or no FAT volume.
const FatVolume* source_drive_volume(uint8_t drive);
// Closes every drive, as the end of the process does for the product, so
// that the next use opens its source anew: for tests and the fuzz target,
// which make many runs in one process.
void source_drives_release();

// Search and open (search.cpp) -------------------------------------------------

// The entry that the last successful search reported under `name` on drive,
// when its volume is still the drive's mounted one: lets an open of that file
// skip the walk.
struct FoundEntry {
    uint8_t entry[DIRECTORY_ENTRY_BYTES];
};
bool search_last_found(uint8_t drive, const char* name, FoundEntry* found);

// DOS file names in their 11-byte directory form. Parts longer than 8 and 3
// characters are cut as DOS cuts them; '*' fills the rest of its part with
// '?'. False for a name that DOS would refuse: empty, a path, a control
// character.
bool dos_name_to_pattern(const char* name, uint8_t pattern[ENTRY_NAME_BYTES]);
bool dos_name_matches(const uint8_t pattern[ENTRY_NAME_BYTES], const uint8_t* entry_name);
