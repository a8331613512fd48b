// The DOS directory search of a source drive's root (functions 4Eh, 4Fh).
//
// Entries come in on-disk order under the DOS rules: the first entry that
// starts with 0x00 ends the directory, deleted entries (0xE5) are skipped, a
// leading 0x05 is reported as 0xE5, labels and long-name entries are never
// returned, and hidden, system and directory entries only when the search
// attributes name those bits. The search state lives in the record's 21
// reserved bytes, so each Find Next continues where the last call stopped.
#include <cstring>

#include "image/format.h"
#include "platform/files.h"
#include "platform/linux/source_drives.h"
#include "platform/search.h"

namespace {

// The search state inside FIND_STATE.
constexpr uint16_t STATE_DRIVE = 0;       // 1 byte, 0 = A:
constexpr uint16_t STATE_PATTERN = 1;     // 11 bytes, directory form with '?'
constexpr uint16_t STATE_ATTRIBUTES = 12; // 1 byte
constexpr uint16_t STATE_INDEX = 13;      // 32 bits: next entry to examine
constexpr uint16_t STATE_CLUSTER = 17;    // 32 bits: FAT32 cluster holding it
static_assert(STATE_CLUSTER + 4 == FIND_STATE_BYTES, "the state fills the reserved bytes");

constexpr uint8_t NAME_PART_BYTES = 8;
constexpr uint8_t EXTENSION_PART_BYTES = 3;
constexpr uint8_t SPECIAL_ATTRIBUTES = ATTRIBUTE_HIDDEN | ATTRIBUTE_SYSTEM | ATTRIBUTE_DIRECTORY;
constexpr uint8_t FIRST_PRINTABLE = 0x20;

struct LastFound {
    bool valid;
    uint8_t drive;
    uint32_t serial;
    char name[FIND_NAME_BYTES];
    uint8_t entry[DIRECTORY_ENTRY_BYTES];
};
LastFound last_found;

uint8_t upper(uint8_t c) { return c >= 'a' && c <= 'z' ? static_cast<uint8_t>(c - 'a' + 'A') : c; }

// Fills one part (name or extension) of the directory form.
const char* fill_part(const char* at, uint8_t* part, uint8_t width) {
    memset(part, ' ', width);
    uint8_t used = 0;
    while (*at != '\0' && *at != '.') {
        uint8_t c = static_cast<uint8_t>(*at);
        if (c == '*') {
            // DOS: '*' matches the rest of the part; what follows it in the
            // same part is ignored.
            memset(part + used, '?', width - used);
            used = width;
        } else if (used < width) {
            part[used++] = upper(c);
        }
        ++at;
    }
    return at;
}

// "NAME.EXT" as the search reports it.
void report_name(const uint8_t* entry, char name[FIND_NAME_BYTES]) {
    size_t length = 0;
    uint8_t name_end = NAME_PART_BYTES;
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

// Walks on from the record's state to the next entry that matches; O(1) per
// entry examined.
bool search_on(FindRecord* found) {
    uint8_t* state = found->bytes + FIND_STATE;
    uint8_t drive = state[STATE_DRIVE];
    const FatVolume* volume = source_drive_volume(drive);
    if (volume == nullptr) {
        return false;
    }
    FatRootCursor cursor{load_le32(state + STATE_INDEX), load_le32(state + STATE_CLUSTER)};
    uint8_t attributes = state[STATE_ATTRIBUTES];
    uint8_t entry[DIRECTORY_ENTRY_BYTES];
    bool hit = false;
    while (!hit) {
        if (fat_root_entry(volume, &cursor, entry) != FAT_OK) {
            cursor.index = ROOT_INDEX_ENDED;
            break;
        }
        uint8_t attribute = entry[ENTRY_ATTRIBUTE];
        hit = entry[ENTRY_NAME] != ENTRY_DELETED &&
              (attribute & ATTRIBUTE_VOLUME) == 0 &&
              (attribute & SPECIAL_ATTRIBUTES & ~attributes) == 0 &&
              dos_name_matches(state + STATE_PATTERN, entry);
    }
    store_le32(state + STATE_INDEX, cursor.index);
    store_le32(state + STATE_CLUSTER, cursor.cluster);
    if (!hit) {
        return false;
    }
    found->bytes[FIND_ATTRIBUTE] = entry[ENTRY_ATTRIBUTE];
    store_le16(found->bytes + FIND_TIME, load_le16(entry + ENTRY_TIME));
    store_le16(found->bytes + FIND_DATE, load_le16(entry + ENTRY_DATE));
    store_le32(found->bytes + FIND_SIZE, load_le32(entry + ENTRY_SIZE));
    char* name = reinterpret_cast<char*>(found->bytes + FIND_NAME);
    report_name(entry, name);

    last_found.valid = true;
    last_found.drive = drive;
    last_found.serial = volume->serial;
    memcpy(last_found.name, name, FIND_NAME_BYTES);
    memcpy(last_found.entry, entry, DIRECTORY_ENTRY_BYTES);
    return true;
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
        if (pattern[i] != '?' && pattern[i] != upper(entry_name[i])) {
            return false;
        }
    }
    return true;
}

bool search_last_found(uint8_t drive, const char* name, FoundEntry* found) {
    const FatVolume* volume = source_drive_volume(drive);
    if (!last_found.valid || last_found.drive != drive || volume == nullptr ||
        volume->serial != last_found.serial || strcmp(last_found.name, name) != 0) {
        return false;
    }
    memcpy(found->entry, last_found.entry, DIRECTORY_ENTRY_BYTES);
    return true;
}

bool dos_find_first(const char* pattern, uint8_t attributes, FindRecord* found) {
    uint8_t* state = found->bytes + FIND_STATE;
    memset(state, 0, FIND_STATE_BYTES);
    state[STATE_DRIVE] = 0xFF;  // a failed search leaves nothing to go on
    // "X:\" and then a name: only the root of a drive is searched.
    uint8_t letter = upper(static_cast<uint8_t>(pattern[0]));
    if (letter < 'A' || letter > 'Z' || pattern[1] != ':' || pattern[2] != '\\') {
        return false;
    }
    uint8_t drive = static_cast<uint8_t>(letter - 'A');
    uint8_t name_pattern[ENTRY_NAME_BYTES];
    if (!dos_name_to_pattern(pattern + 3, name_pattern)) {
        return false;
    }
    if (last_found.drive == drive) {
        last_found.valid = false;
    }
    // The drive's one volume for the run, the one its boot sector came from.
    const FatVolume* volume = source_drive_volume(drive);
    if (volume == nullptr) {
        return false;
    }
    FatRootCursor cursor;
    fat_root_start(volume, &cursor);
    state[STATE_DRIVE] = drive;
    memcpy(state + STATE_PATTERN, name_pattern, ENTRY_NAME_BYTES);
    state[STATE_ATTRIBUTES] = attributes;
    store_le32(state + STATE_INDEX, cursor.index);
    store_le32(state + STATE_CLUSTER, cursor.cluster);
    return search_on(found);
}

bool dos_find_next(FindRecord* found) { return search_on(found); }
