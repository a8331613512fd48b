#include "image/boot_sector_rule.h"

#include <cstring>

BootType detect_boot_type(const uint8_t* sector) {
    // Exact over all eight bytes: a zero byte in the field is just a byte that differs.
    const bool extended =
        sector[SECTOR_EXTENDED_SIGNATURE] == EXTENDED_SIGNATURE &&
        memcmp(sector + SECTOR_FILE_SYSTEM_TYPE, FAT12_TYPE_TEXT, SECTOR_FILE_SYSTEM_TYPE_BYTES) == 0;
    return extended ? BOOT_EXTENDED : BOOT_STANDARD;
}
