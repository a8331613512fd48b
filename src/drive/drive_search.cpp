// The DOS directory search of a drive's root (functions 4Eh and 4Fh).
//
// Entries come in on-disk order under the DOS rules: the first entry that
// starts with 0x00 ends the directory, deleted entries (0xE5) are skipped, a
// leading 0x05 is reported as 0xE5, labels and long-name entries are never
// returned, and hidden, system and directory entries only when the search
// attributes name those bits. The state lives in the record's reserved
// bytes, so each Find Next continues where the last call stopped, in O(1)
// per entry examined.
#include <cstring>

#include "drive/dos_names.h"
#include "drive/drive.h"
#include "platform/files.h"

namespace {

// The search state inside FIND_STATE, behind the caller's byte.
constexpr uint16_t STATE_PATTERN = 1;     // 11 bytes, directory form with '?'
constexpr uint16_t STATE_ATTRIBUTES = 12; // 1 byte
constexpr uint16_t STATE_INDEX = 13;      // 32 bits: next entry to examine
constexpr uint16_t STATE_CLUSTER = 17;    // 32 bits: FAT32 cluster holding it
static_assert(DRIVE_SEARCH_OWNER + 1 == STATE_PATTERN, "the caller's byte comes first");
static_assert(STATE_CLUSTER + 4 == FIND_STATE_BYTES, "the state fills the reserved bytes");

constexpr uint8_t SPECIAL_ATTRIBUTES = ATTRIBUTE_HIDDEN | ATTRIBUTE_SYSTEM | ATTRIBUTE_DIRECTORY;

void store_cursor(uint8_t* state, const FatRootCursor& cursor) {
    store_le32(state + STATE_INDEX, cursor.index);
    store_le32(state + STATE_CLUSTER, cursor.cluster);
}

// Walks on from the record's state to the next entry that matches.
uint16_t search_on(Drive* drive, FindRecord* found) {
    uint8_t* state = found->bytes + FIND_STATE;
    const uint16_t volume_status = drive_volume_status(drive);
    if (volume_status != DOS_OK) {
        return volume_status;
    }
    const FatVolume* volume = drive_volume(drive);
    FatRootCursor cursor{load_le32(state + STATE_INDEX), load_le32(state + STATE_CLUSTER)};
    const uint8_t attributes = state[STATE_ATTRIBUTES];
    uint8_t entry[DIRECTORY_ENTRY_BYTES];
    bool hit = false;
    FatResult result = FAT_OK;
    while (!hit) {
        result = fat_root_entry(volume, &cursor, entry);
        if (result != FAT_OK) {
            cursor.index = ROOT_INDEX_ENDED;
            break;
        }
        const uint8_t attribute = entry[ENTRY_ATTRIBUTE];
        hit = entry[ENTRY_NAME] != ENTRY_DELETED && (attribute & ATTRIBUTE_VOLUME) == 0 &&
              (attribute & SPECIAL_ATTRIBUTES & ~attributes) == 0 && dos_name_matches(state + STATE_PATTERN, entry);
    }
    store_cursor(state, cursor);
    if (!hit) {
        // Only the true end of the root ends a search; a sector that cannot
        // be read is a failure, which DOS reports as the read fault it is.
        return result == FAT_END ? DOS_ERROR_NO_MORE_FILES : DOS_ERROR_READ_FAULT;
    }
    found->bytes[FIND_ATTRIBUTE] = entry[ENTRY_ATTRIBUTE];
    store_le16(found->bytes + FIND_TIME, load_le16(entry + ENTRY_TIME));
    store_le16(found->bytes + FIND_DATE, load_le16(entry + ENTRY_DATE));
    store_le32(found->bytes + FIND_SIZE, load_le32(entry + ENTRY_SIZE));
    char* name = reinterpret_cast<char*>(found->bytes + FIND_NAME);
    dos_reported_name(entry, name);

    DriveFound* last = &drive->last_found;
    last->valid = true;
    last->serial = volume->serial;
    memcpy(last->name, name, FIND_NAME_BYTES);
    memcpy(last->entry, entry, DIRECTORY_ENTRY_BYTES);
    return DOS_OK;
}

}  // namespace

uint16_t drive_find_first(Drive* drive, const char* name, uint8_t attributes, FindRecord* found) {
    uint8_t* state = found->bytes + FIND_STATE;
    memset(state + STATE_PATTERN, 0, FIND_STATE_BYTES - STATE_PATTERN);
    // A failed search leaves nothing to go on.
    store_cursor(state, FatRootCursor{ROOT_INDEX_ENDED, 0});
    drive->last_found.valid = false;
    uint8_t pattern[ENTRY_NAME_BYTES];
    if (!dos_name_to_pattern(name, pattern)) {
        return DOS_ERROR_FILE_NOT_FOUND;  // no entry has such a name
    }
    const uint16_t volume_status = drive_volume_status(drive);
    if (volume_status != DOS_OK) {
        return volume_status;
    }
    const FatVolume* volume = drive_volume(drive);
    FatRootCursor cursor;
    fat_root_start(volume, &cursor);
    memcpy(state + STATE_PATTERN, pattern, ENTRY_NAME_BYTES);
    state[STATE_ATTRIBUTES] = attributes;
    store_cursor(state, cursor);
    return search_on(drive, found);
}

uint16_t drive_find_next(Drive* drive, FindRecord* found) {
    // A search that ended or failed leaves the cursor at its end.
    return search_on(drive, found);
}
