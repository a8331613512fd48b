// What every record a capture writes satisfies, as a reader of an image
// checks it: each condition apart, so that a reader can name the one broken.
#pragma once
#include <cstdint>

#include "image/format.h"

// Bytes a DOS directory search never reports in a name: control bytes, the
// separators and the wildcards.
bool name_byte_refused(uint8_t byte);
// Where a record breaks the rule, as an offset into it; RECORD_SOUND when it
// does not. The reserved bytes are all zero; the name and extension hold no
// byte a search never reports.
constexpr uint16_t RECORD_SOUND = FILE_RECORD_SIZE;
uint16_t record_reserved_fault(const uint8_t* record);
uint16_t record_name_fault(const uint8_t* record);
// The directory or volume bit: a search for files never returns such an entry.
bool record_not_a_file(const uint8_t* record);
// A name field that begins with a space: no name the search reports.
bool record_name_blank(const uint8_t* record);
// All of the above hold: a record a capture could write.
bool record_can_be_file(const uint8_t* record);
