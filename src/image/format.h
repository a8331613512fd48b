// The boot image file: a 513-byte header, then per file a 32-byte record
// followed by the file's bytes. No magic, no count, no trailer; numbers are
// little-endian.
#pragma once
#include <cstdint>

#include "bytes/little_endian.h"
#include "bytes/sector.h"

enum BootType : uint8_t {
    BOOT_STANDARD = 0,
    BOOT_EXTENDED = 1,
};
constexpr uint8_t BOOT_MODE_AUTO = 2;  // a run setting only, never in an image

// Header: the boot sector as read, then the boot type byte.
constexpr uint16_t IMAGE_HEADER_SIZE = SECTOR_BYTES + 1;
constexpr uint16_t HEADER_BOOT_SECTOR = 0;
constexpr uint16_t HEADER_BOOT_TYPE = SECTOR_BYTES;

// File record, laid out as a FAT directory entry.
constexpr uint16_t FILE_RECORD_SIZE = 32;
constexpr uint16_t RECORD_NAME = 0;
constexpr uint16_t RECORD_NAME_BYTES = 8;
constexpr uint16_t RECORD_EXTENSION = 8;
constexpr uint16_t RECORD_EXTENSION_BYTES = 3;
constexpr uint16_t RECORD_ATTRIBUTES = 11;
constexpr uint16_t RECORD_RESERVED = 12;
constexpr uint16_t RECORD_RESERVED_BYTES = 10;
constexpr uint16_t RECORD_TIME = 22;
constexpr uint16_t RECORD_DATE = 24;
constexpr uint16_t RECORD_UNDEFINED = 26;  // 2 bytes readers ignore
constexpr uint16_t RECORD_SIZE = 28;

// A capture writes one record per file of a root directory, and no FAT
// directory holds more than 65,536 entries: no image holds more records.
constexpr uint32_t MAX_IMAGE_RECORDS = 65536;

// Boot sector places the header's users look at.
constexpr uint16_t SECTOR_JUMP = 0;
constexpr uint16_t SECTOR_JUMP_DISPLACEMENT = 1;
constexpr uint16_t SECTOR_EXTENDED_SIGNATURE = 38;
constexpr uint16_t SECTOR_FILE_SYSTEM_TYPE = 54;
constexpr uint16_t SECTOR_FILE_SYSTEM_TYPE_BYTES = 8;
constexpr uint16_t SECTOR_SIGNATURE = 510;
constexpr uint8_t SHORT_JUMP = 0xEB;
constexpr uint8_t REFUSED_DISPLACEMENT = 0x01;
constexpr uint8_t EXTENDED_SIGNATURE = 0x29;
constexpr uint16_t BOOT_SIGNATURE = 0xAA55;
constexpr const char* FAT12_TYPE_TEXT = "FAT12   ";

struct ImageHeader {
    uint8_t bytes[IMAGE_HEADER_SIZE];
};
struct FileRecord {
    uint8_t bytes[FILE_RECORD_SIZE];
};
