// Directory search of a source drive (INT 21h functions 4Eh and 4Fh).
//
// DOS fills a find-data record at the disk transfer address; here the record
// is passed to each call directly, which is what the transfer address is for.
#pragma once
#include <cstdint>

constexpr uint16_t FIND_RECORD_BYTES = 43;
constexpr uint16_t FIND_STATE = 0;       // 21 bytes of search state, never touched
constexpr uint16_t FIND_STATE_BYTES = 21;
constexpr uint16_t FIND_ATTRIBUTE = 21;  // 1 byte
constexpr uint16_t FIND_TIME = 22;       // 16 bits, DOS packed time
constexpr uint16_t FIND_DATE = 24;       // 16 bits, DOS packed date
constexpr uint16_t FIND_SIZE = 26;       // 32 bits
constexpr uint16_t FIND_NAME = 30;       // NAME.EXT, zero-terminated
constexpr uint16_t FIND_NAME_BYTES = 13;

struct FindRecord {
    uint8_t bytes[FIND_RECORD_BYTES];
};

// True when an entry matching the pattern ("A:\*.*") and the attributes was
// found; false, whatever the cause, when there is none.
bool dos_find_first(const char* pattern, uint8_t attributes, FindRecord* found);
// True when a further entry was found; false ends the search.
bool dos_find_next(FindRecord* found);
