// The boot sector's acceptance rule and its type, as the capture decides
// them and as a reader of an image checks them. Each condition is one
// predicate, so that a reader can name the one that fails.
#pragma once
#include <cstdint>

#include "image/format.h"

inline bool boot_signature_present(const uint8_t* sector) {
    return load_le16(sector + SECTOR_SIGNATURE) == BOOT_SIGNATURE;
}
inline bool boot_jump_short(const uint8_t* sector) {
    return sector[SECTOR_JUMP] == SHORT_JUMP;
}
// No bootable sector jumps by one byte.
inline bool boot_jump_refused(const uint8_t* sector) {
    return sector[SECTOR_JUMP_DISPLACEMENT] == REFUSED_DISPLACEMENT;
}
// Tested in this order: 55 AA, the short jump, its displacement.
inline bool boot_sector_accepted(const uint8_t* sector) {
    return boot_signature_present(sector) && boot_jump_short(sector) && !boot_jump_refused(sector);
}

// Extended for a DOS 4 FAT12 sector, Standard for every other.
BootType detect_boot_type(const uint8_t* sector);
