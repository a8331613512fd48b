// DOS file names: the 11-byte directory form, the search's wildcards over
// it, and the NAME.EXT form a search reports.
#pragma once
#include <cstdint>

#include "fat/fat_volume.h"
#include "platform/search.h"

// DOS upper-cases ASCII letters only.
inline uint8_t dos_upper(uint8_t c) { return c >= 'a' && c <= 'z' ? static_cast<uint8_t>(c - 'a' + 'A') : c; }

// A name in its directory form. Parts longer than 8 and 3 characters are cut
// as DOS cuts them; '*' fills the rest of its part with '?'. False for a name
// that DOS would refuse: empty, a path, a control character, a second dot.
bool dos_name_to_pattern(const char* name, uint8_t pattern[ENTRY_NAME_BYTES]);
bool dos_name_matches(const uint8_t pattern[ENTRY_NAME_BYTES], const uint8_t* entry_name);
// "NAME.EXT" of a directory entry: trailing spaces dropped from both parts,
// no dot for a blank extension, a leading 0x05 given back as 0xE5.
void dos_reported_name(const uint8_t* entry, char name[FIND_NAME_BYTES]);
