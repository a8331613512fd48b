// The resident block's record: everything the block's code (resident.S)
// reads, at offset 0 of the block. The program fills one record and copies
// it over the block once the block is in place. The assembly reads the
// fields by the offsets below.
#pragma once

#define RESIDENT_DISK_BASE 0          // physical address of sector 0
#define RESIDENT_TOTAL_SECTORS 4
#define RESIDENT_OLD13 8              // the vectors that were there before
#define RESIDENT_OLD15 12
#define RESIDENT_SECTOR_BYTES 16
#define RESIDENT_SECTORS_PER_TRACK 18
#define RESIDENT_HEADS 20
#define RESIDENT_CYLINDERS 22
#define RESIDENT_DRIVE_TYPE 24
#define RESIDENT_PARAMETER_TABLE 25   // INT 1Eh: the diskette parameters, 11 bytes
#define RESIDENT_MAP 36               // the hidden memory map, E820h's entries
#define RESIDENT_E801_LOW_KIB (RESIDENT_MAP + HIDDEN_MAP_BYTES)
#define RESIDENT_E801_HIGH_BLOCKS (RESIDENT_E801_LOW_KIB + 2)
#define RESIDENT_EXTENDED_KIB (RESIDENT_E801_LOW_KIB + 4)
#define RESIDENT_MAP_COUNT (RESIDENT_E801_LOW_KIB + 6)
#define RESIDENT_WRITE_PROTECTED (RESIDENT_E801_LOW_KIB + 8)  // writes refused with 03h
#define RESIDENT_RECORD_BYTES (RESIDENT_E801_LOW_KIB + 12)
// INT 13h's own stack, behind the record: a BIOS's block move takes up to
// 150 bytes of it, the interrupts let in during a move their share.
#define RESIDENT_STACK_BYTES 512
#define RESIDENT_STACK_TOP (RESIDENT_RECORD_BYTES + RESIDENT_STACK_BYTES)

#define HIDDEN_MAP_ENTRIES 50
#define MAP_ENTRY_BYTES 20
#define HIDDEN_MAP_BYTES (HIDDEN_MAP_ENTRIES * MAP_ENTRY_BYTES)

#ifndef __ASSEMBLER__
#include <cstdint>

#include "netboot/memory_map.h"

constexpr uint16_t PARAMETER_TABLE_BYTES = 11;

struct ResidentRecord {
    uint32_t disk_base;
    uint32_t total_sectors;
    uint32_t old13, old15;  // offset, segment
    uint16_t sector_bytes, sectors_per_track, heads, cylinders;
    uint8_t drive_type;
    uint8_t parameter_table[PARAMETER_TABLE_BYTES];
    HiddenMemory hidden;
    uint8_t write_protected;
};
static_assert(sizeof(MapEntry) == MAP_ENTRY_BYTES && HIDDEN_MAP_ENTRIES == MAX_HIDDEN_ENTRIES,
              "E820h answers an entry of 20 bytes");
static_assert(__builtin_offsetof(ResidentRecord, total_sectors) == RESIDENT_TOTAL_SECTORS &&
                  __builtin_offsetof(ResidentRecord, old13) == RESIDENT_OLD13 &&
                  __builtin_offsetof(ResidentRecord, old15) == RESIDENT_OLD15 &&
                  __builtin_offsetof(ResidentRecord, sector_bytes) == RESIDENT_SECTOR_BYTES &&
                  __builtin_offsetof(ResidentRecord, sectors_per_track) == RESIDENT_SECTORS_PER_TRACK &&
                  __builtin_offsetof(ResidentRecord, heads) == RESIDENT_HEADS &&
                  __builtin_offsetof(ResidentRecord, cylinders) == RESIDENT_CYLINDERS &&
                  __builtin_offsetof(ResidentRecord, drive_type) == RESIDENT_DRIVE_TYPE &&
                  __builtin_offsetof(ResidentRecord, parameter_table) == RESIDENT_PARAMETER_TABLE &&
                  __builtin_offsetof(ResidentRecord, hidden.map) == RESIDENT_MAP &&
                  __builtin_offsetof(ResidentRecord, hidden.e801_low_kib) == RESIDENT_E801_LOW_KIB &&
                  __builtin_offsetof(ResidentRecord, hidden.e801_high_blocks) == RESIDENT_E801_HIGH_BLOCKS &&
                  __builtin_offsetof(ResidentRecord, hidden.extended_kib) == RESIDENT_EXTENDED_KIB &&
                  __builtin_offsetof(ResidentRecord, hidden.map_count) == RESIDENT_MAP_COUNT &&
                  __builtin_offsetof(ResidentRecord, write_protected) == RESIDENT_WRITE_PROTECTED &&
                  sizeof(ResidentRecord) == RESIDENT_RECORD_BYTES,
              "resident.S reads the record by these offsets");

// The block as the linker placed it: its code entries at their offsets in
// the block, the program's copy of it at __resident_load, the block's bytes
// (code, record, stack) as __resident_bytes.
extern "C" uint8_t __resident_load[];
extern "C" uint8_t __resident_bytes[];  // its value is the symbol's address
extern "C" uint8_t resident_record[];   // the record's offset in the block
extern "C" uint8_t resident_int13[], resident_int15[];
#endif
