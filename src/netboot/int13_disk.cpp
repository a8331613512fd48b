/*
 * Checks the diskette and base memory, fills a ResidentRecord on the stack, then copies the
 * handler code and that record above the lowered top of base memory and points the BIOS's vectors
 * at them. The vectors and BIOS words are set only after the checks pass, so a false return leaves
 * them alone. disk_has_room and disk_install share block_kib: the room tested is the room taken.
 */
#include "netboot/int13_disk.h"

#include <cstring>

#include "netboot/memory_map.h"
#include "netboot/netboot.h"
#include "netboot/resident.h"

namespace {

constexpr uint16_t VECTOR_13 = 0x13 * 4;
constexpr uint16_t VECTOR_15 = 0x15 * 4;
constexpr uint16_t VECTOR_1E = 0x1E * 4;
constexpr uint16_t BIOS_EQUIPMENT = 0x410;
constexpr uint16_t EQUIPMENT_DISKETTES = 0x0001;  // at least one drive
constexpr uint16_t EQUIPMENT_DRIVE_COUNT = 0x00C0;  // drives minus one: 0
constexpr uint16_t PARAGRAPHS_PER_KIB = 64;
constexpr uint16_t MIN_BASE_KIB = 64;  // what DOS needs below the block, at least

struct DriveType {
    uint32_t bytes;     // the most the drive holds
    uint8_t type;
    bool three_inch;
};
constexpr DriveType DRIVE_TYPES[] = {
    {368640, 0x01, false},   // 360 KB
    {737280, 0x03, true},    // 720 KB
    {1228800, 0x02, false},  // 1.2 MB
    {1474560, 0x04, true},   // 1.44 MB
    {2949120, 0x06, true},   // 2.88 MB
};

// INT 1Eh, 11 bytes: step rate and head unload, head load, motor off delay,
// bytes per sector as 128 << n, sectors per track, gap, data length, format
// gap, format fill byte, head settle, motor start.
constexpr uint8_t STEP_RATE = 0xDF;
constexpr uint8_t HEAD_LOAD = 0x02;
constexpr uint8_t MOTOR_OFF = 0x25;
constexpr uint8_t GAP_THREE_INCH = 0x1B;
constexpr uint8_t GAP_FIVE_INCH = 0x2A;
constexpr uint8_t DATA_LENGTH = 0xFF;
constexpr uint8_t FORMAT_GAP_THREE_INCH = 0x6C;
constexpr uint8_t FORMAT_GAP_FIVE_INCH = 0x50;
constexpr uint8_t FORMAT_FILL = 0xF6;
constexpr uint8_t HEAD_SETTLE = 0x0F;
constexpr uint8_t MOTOR_START = 0x08;

// The smallest n for which 128 << n reaches sector_bytes: 512 gives 2, after 128 and 256 fall
// short.
uint8_t size_code(uint16_t sector_bytes) {
    uint8_t code = 0;
    while ((128u << code) < sector_bytes) {
        code++;
    }
    return code;
}

const DriveType* drive_for(uint32_t bytes) {
    if (bytes < DRIVE_TYPES[0].bytes) {
        return nullptr;
    }
    // The first drive large enough wins, so the table must stay in ascending order: 1,000,000
    // bytes gets the 1.2 MB type.
    for (const DriveType& drive : DRIVE_TYPES) {
        if (bytes <= drive.bytes) {
            return &drive;
        }
    }
    return nullptr;
}

// The symbol's address is itself the byte count, rounded up because base memory is counted in
// whole KiB: 2,100 bytes take 3.
uint16_t block_kib() {
    return static_cast<uint16_t>((physical(__resident_bytes) + KIB - 1) / KIB);
}

// The block's code, behind it its record, where the linker expects it.
uint16_t record_offset() {
    return static_cast<uint16_t>(physical(resident_record));
}

}  // namespace

bool disk_has_room() {
    return low_word(BIOS_BASE_KIB) >= MIN_BASE_KIB + block_kib();
}

bool disk_install(const DriveGeometry& geometry, uint32_t diskette, uint32_t diskette_bytes, bool write_protected,
                  uint16_t* resident_segment) {
    const uint32_t bytes = geometry.total_sectors * geometry.sector_bytes;
    const DriveType* drive = drive_for(bytes);
    const uint16_t base_kib = low_word(BIOS_BASE_KIB);
    ResidentRecord record{};
    if (drive == nullptr || !disk_has_room() || !memory_hide(diskette, diskette_bytes, &record.hidden)) {
        return false;
    }
    const uint16_t sectors_per_cylinder = static_cast<uint16_t>(geometry.sectors_per_track * geometry.heads);
    record.disk_base = diskette;
    record.total_sectors = geometry.total_sectors;
    record.sector_bytes = geometry.sector_bytes;
    record.sectors_per_track = geometry.sectors_per_track;
    record.heads = geometry.heads;
    // A part cylinder counts as a whole one: 2,880 sectors at 36 a cylinder give 80, 2,881 give
    // 81.
    record.cylinders =
        static_cast<uint16_t>((geometry.total_sectors + sectors_per_cylinder - 1) / sectors_per_cylinder);
    record.drive_type = drive->type;
    record.write_protected = write_protected ? 1 : 0;
    const uint8_t table[PARAMETER_TABLE_BYTES] = {
        STEP_RATE, HEAD_LOAD, MOTOR_OFF, size_code(geometry.sector_bytes),
        static_cast<uint8_t>(geometry.sectors_per_track),
        drive->three_inch ? GAP_THREE_INCH : GAP_FIVE_INCH, DATA_LENGTH,
        drive->three_inch ? FORMAT_GAP_THREE_INCH : FORMAT_GAP_FIVE_INCH, FORMAT_FILL, HEAD_SETTLE, MOTOR_START,
    };
    memcpy(record.parameter_table, table, sizeof table);

    const uint16_t new_base_kib = static_cast<uint16_t>(base_kib - block_kib());
    // With 640 KiB and a 3 KiB block, 637 * 64 is segment 0x9F40.
    const uint16_t segment = static_cast<uint16_t>(new_base_kib * PARAGRAPHS_PER_KIB);
    const uint16_t at = record_offset();
    // An interrupt must not run through a half-changed vector. The old vectors are read before the
    // record is copied, or the block would carry zeros for them.
    asm volatile("cli" ::: "memory");
    record.old13 = low_long(VECTOR_13);
    record.old15 = low_long(VECTOR_15);
    // Code fills the block exactly up to the record's offset. Source segment 0 means code and
    // record must both lie in the first 64 KiB.
    far_copy(segment, 0, 0, static_cast<uint16_t>(physical(__resident_load)), at);
    far_copy(segment, at, 0, static_cast<uint16_t>(physical(&record)), sizeof record);
    const uint32_t far_segment_part = static_cast<uint32_t>(segment) << 16;
    // The handlers' linked addresses serve as offsets in the new segment, where the block starts
    // at offset 0.
    set_low_long(VECTOR_13, far_segment_part | physical(resident_int13));
    set_low_long(VECTOR_15, far_segment_part | physical(resident_int15));
    set_low_long(VECTOR_1E, far_segment_part | (at + RESIDENT_PARAMETER_TABLE));
    // The BIOS now reports less base memory, which keeps DOS from using the block's space.
    set_low_word(BIOS_BASE_KIB, new_base_kib);
    set_low_word(BIOS_EQUIPMENT,
                 static_cast<uint16_t>((low_word(BIOS_EQUIPMENT) | EQUIPMENT_DISKETTES) & ~EQUIPMENT_DRIVE_COUNT));
    asm volatile("sti" ::: "memory");
    *resident_segment = segment;
    return true;
}
