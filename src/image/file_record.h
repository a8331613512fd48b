// The file record as the capture builds it from a directory search result.
// Defined here in full: the capture's walk is the one caller in the DOS
// build, where each byte of the program counts, and it is compiled there as
// one piece with it.
#pragma once
#include <cstdint>
#include <cstring>

#include "image/format.h"
#include "platform/search.h"

// The found name's length, at most its field's, zero-terminated or not.
inline uint16_t found_name_length(const FindRecord& found) {
    const uint8_t* name = found.bytes + FIND_NAME;
    uint16_t length = 0;
    while (length < FIND_NAME_BYTES - 1 && name[length] != 0) {
        ++length;
    }
    return length;
}

// Builds the record for the found entry at `at` (32 bytes): the name split at
// its first dot into space-filled fields, no dot stored.
inline void build_file_record(uint8_t* at, const FindRecord& found) {
    constexpr char DOT = '.';
    constexpr uint8_t SPACE = 0x20;
    memset(at + RECORD_NAME, SPACE, RECORD_NAME_BYTES + RECORD_EXTENSION_BYTES);
    const uint8_t* name = found.bytes + FIND_NAME;
    const size_t length = found_name_length(found);
    const void* dot = memchr(name, DOT, length);
    const size_t base = dot != nullptr ? static_cast<size_t>(static_cast<const uint8_t*>(dot) - name) : length;
    memcpy(at + RECORD_NAME, name, base < RECORD_NAME_BYTES ? base : RECORD_NAME_BYTES);
    if (dot != nullptr) {
        const size_t extension = length - base - 1;
        memcpy(at + RECORD_EXTENSION, name + base + 1,
               extension < RECORD_EXTENSION_BYTES ? extension : RECORD_EXTENSION_BYTES);
    }
    at[RECORD_ATTRIBUTES] = found.bytes[FIND_ATTRIBUTE];
    memset(at + RECORD_RESERVED, 0, RECORD_RESERVED_BYTES);
    memcpy(at + RECORD_TIME, found.bytes + FIND_TIME, 2);
    memcpy(at + RECORD_DATE, found.bytes + FIND_DATE, 2);
    // Readers ignore these two bytes; zero keeps images of one disk identical.
    memset(at + RECORD_UNDEFINED, 0, 2);
    memcpy(at + RECORD_SIZE, found.bytes + FIND_SIZE, 4);
}
