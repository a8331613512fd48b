// The DOS directory search of a source drive (functions 4Eh and 4Fh): the
// drive letter of "X:\NAME.EXT" picks the drive, whose search does the rest.
// The letter's drive number is kept in the record's first state byte, which
// the drive leaves to its caller.
#include "platform/hosted/failure_line.h"
#include "platform/hosted/source_drives.h"
#include "platform/hosted/source_files.h"
#include "platform/search.h"

namespace {

constexpr uint8_t NO_DRIVE = 0xFF;  // a failed search leaves nothing to go on

// A search that ends for want of entries is no failure; any other end is.
uint16_t noted(uint8_t drive, uint16_t error) {
    if (error != DOS_OK && error != DOS_ERROR_NO_MORE_FILES && error != DOS_ERROR_FILE_NOT_FOUND) {
        diagnose_drive(drive, "cannot read the root directory", nullptr, source_drive_reason(drive, error));
    }
    return error;
}

}  // namespace

uint16_t dos_find_first(const char* pattern, uint8_t attributes, FindRecord* found) {
    uint8_t* owner = found->bytes + FIND_STATE + DRIVE_SEARCH_OWNER;
    *owner = NO_DRIVE;
    // "X:\" and then a name: only the root of a drive is searched.
    if (!host_is_source_path(pattern)) {
        return DOS_ERROR_PATH_NOT_FOUND;
    }
    const uint8_t number = host_source_path_drive(pattern);
    *owner = number;
    return noted(number, drive_find_first(source_drive(number), pattern + 3, attributes, found));
}

uint16_t dos_find_next(FindRecord* found) {
    const uint8_t number = found->bytes[FIND_STATE + DRIVE_SEARCH_OWNER];
    Drive* drive = source_drive(number);
    return drive != nullptr ? noted(number, drive_find_next(drive, found)) : DOS_ERROR_NO_MORE_FILES;
}
