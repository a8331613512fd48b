// Directory search of a source drive (INT 21h functions 4Eh and 4Fh).
//
// DOS fills a find-data record at the disk transfer address; here the record
// is passed to each call directly, which is what the transfer address is for.
#pragma once
#include <cstdint>

#include "platform/files.h"

// The attributes that find every file of a directory, hidden and system ones
// included (no volume label, no subdirectory): the capture's search, and the
// one qvtimage's verify repeats on the source.
constexpr uint8_t SEARCH_EVERY_FILE = ATTRIBUTE_READ_ONLY | ATTRIBUTE_HIDDEN | ATTRIBUTE_SYSTEM | ATTRIBUTE_ARCHIVE;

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

// Both calls give DOS_OK when the record describes an entry, and otherwise
// the DOS error code. Only the end of the directory ends a search quietly:
// DOS_ERROR_NO_MORE_FILES, or DOS_ERROR_FILE_NOT_FOUND from Find First when
// nothing matches at all. Any other code (a drive not ready, a sector that
// cannot be read, a critical error failed) means the directory was not read
// to its end.
//
// Find First: the first entry matching the pattern ("A:\*.*") and attributes.
uint16_t dos_find_first(const char* pattern, uint8_t attributes, FindRecord* found);
// Find Next: the entry after the one the record describes.
uint16_t dos_find_next(FindRecord* found);

// True when `status`, from Find First (`first`) or Find Next, is the end of
// the directory rather than a failure.
constexpr bool dos_search_ended(uint16_t status, bool first) {
    return status == DOS_ERROR_NO_MORE_FILES || (first && status == DOS_ERROR_FILE_NOT_FOUND);
}
