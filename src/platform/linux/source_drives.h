// The source drives of the Linux host: drive letters that name raw disk
// images or block devices, and the directory search state kept per drive.
#pragma once
#include <cstdint>

#include "fat/fat_volume.h"

// Source drives (source_drives.cpp) ------------------------------------------
constexpr uint8_t DRIVE_COUNT = 26;  // A: to Z:

// Opens drive's source for reading; -1 when the letter names no source or the
// source cannot be opened (a directory, a FIFO, a character device).
int source_drive_open(uint8_t drive);

// Search and open (search.cpp) -------------------------------------------------
// The mounted volume of each drive, as its last search mounted it.
FatVolume* fat_drive_volume(uint8_t drive);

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
