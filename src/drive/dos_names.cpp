/*
 * Converts between dotted names and the blank-padded 11-byte form of directory entries, and
 * compares names in that form. drive_file_open builds a pattern once, then tests it against root
 * entries while it walks them. No state is kept between calls.
 */
#include "drive/dos_names.h"

#include <cstring>

namespace {

constexpr uint8_t NAME_PART_BYTES = 8;
constexpr uint8_t EXTENSION_PART_BYTES = 3;
constexpr uint8_t FIRST_PRINTABLE = 0x20;

// Fills one part (name or extension) of the directory form.
const char* fill_part(const char* at, uint8_t* part, uint8_t width) {
    // Blanks first, so a short or missing part compares equal to an entry's padding.
    memset(part, ' ', width);
    uint8_t used = 0;
    while (*at != '\0' && *at != '.') {
        uint8_t c = static_cast<uint8_t>(*at);
        if (c == '*') {
            // DOS: '*' matches the rest of the part; what follows it in the
            // same part is ignored.
            memset(part + used, '?', static_cast<size_t>(width - used));
            used = width;
        } else if (used < width) {
            part[used++] = dos_upper(c);
        }
        ++at;
    }
    return at;
}

}  // namespace

bool dos_name_to_pattern(const char* name, uint8_t pattern[ENTRY_NAME_BYTES]) {
    if (name[0] == '\0') {
        return false;
    }
    for (const char* p = name; *p != '\0'; ++p) {
        uint8_t c = static_cast<uint8_t>(*p);
        if (c < FIRST_PRINTABLE || c == '\\' || c == '/' || c == ':') {
            return false;
        }
    }
    const char* at = fill_part(name, pattern, NAME_PART_BYTES);
    if (*at == '.') {
        ++at;
    }
    at = fill_part(at, pattern + NAME_PART_BYTES, EXTENSION_PART_BYTES);
    // A second dot: DOS refuses the name.
    if (*at != '\0') {
        // The pattern is already filled here, so it counts only when the result is true.
        return false;
    }
    // The directory form keeps 0xE5 as 0x05.
    if (pattern[0] == ENTRY_DELETED) {
        pattern[0] = ENTRY_KANJI_E5;
    }
    return true;
}

bool dos_name_matches(const uint8_t pattern[ENTRY_NAME_BYTES], const uint8_t* entry_name) {
    for (uint32_t i = 0; i < ENTRY_NAME_BYTES; ++i) {
        // '?' also matches padding, so "A*" finds plain "A". The pattern was upper-cased when
        // built; only the entry's byte still needs it.
        if (pattern[i] != '?' && pattern[i] != dos_upper(entry_name[i])) {
            return false;
        }
    }
    return true;
}

void dos_reported_name(const uint8_t* entry, char name[FIND_NAME_BYTES]) {
    size_t length = 0;
    uint8_t name_end = NAME_PART_BYTES;
    // Trimming from the end keeps inner spaces. The longest result is 8 + 1 + 3 characters plus
    // the terminator, 13 bytes.
    while (name_end > 0 && entry[name_end - 1] == ' ') {
        --name_end;
    }
    for (uint8_t i = 0; i < name_end; ++i) {
        uint8_t c = entry[i];
        if (i == 0 && c == ENTRY_KANJI_E5) {
            c = ENTRY_DELETED;
        }
        name[length++] = static_cast<char>(c);
    }
    uint8_t extension_end = EXTENSION_PART_BYTES;
    while (extension_end > 0 && entry[NAME_PART_BYTES + extension_end - 1] == ' ') {
        --extension_end;
    }
    if (extension_end > 0) {
        name[length++] = '.';
        for (uint8_t i = 0; i < extension_end; ++i) {
            name[length++] = static_cast<char>(entry[NAME_PART_BYTES + i]);
        }
    }
    name[length] = '\0';
}
