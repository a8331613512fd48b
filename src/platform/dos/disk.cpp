// Absolute sector reads (INT 25h).
//
// The old form names the sector in 16 bits and serves only volumes of fewer
// than 65,536 sectors; from DOS 4.0 on a larger volume is read with the
// packet form (CX = FFFFh). Nothing is retried.
#include "platform/disk.h"

#include "platform/dos/dos.h"

namespace {

constexpr uint8_t PACKET_FORM_FIRST_MAJOR = 4;
constexpr uint16_t PACKET_FORM = 0xFFFF;
constexpr uint16_t INVALID_DRIVE = 0xFFFF;
constexpr uint32_t OLD_FORM_SECTORS = 65536;
// Free Space counts only the data area; the reserved sectors, the FATs and
// the root directory of a volume near 32 MB take well under this many.
constexpr uint32_t SYSTEM_AREA_ALLOWANCE = 1024;

struct [[gnu::packed]] DiskPacket {
    uint32_t first;
    uint16_t count;
    uint16_t buffer_offset;
    uint16_t buffer_segment;
};

// INT 21h 36h on the drive: DOS logs the drive in (FreeDOS fails an absolute
// read of a drive it has not used yet) and tells the size of its data area.
uint32_t data_sectors(uint8_t drive) {
    Registers r{};
    r.ax = 0x3600;
    r.dx = static_cast<uint16_t>(drive + 1);
    int21_call(&r);
    if (r.ax == INVALID_DRIVE) {
        return 0;
    }
    // sectors per cluster x clusters x 512-byte sectors per sector
    return static_cast<uint32_t>(r.ax) * r.dx * (r.cx / SECTOR_BYTES);
}

}  // namespace

bool dos_absolute_read(uint8_t drive, uint16_t count, uint32_t first, void* buffer) {
    const uint32_t sectors = data_sectors(drive);
    const bool large = sectors + SYSTEM_AREA_ALLOWANCE >= OLD_FORM_SECTORS || first + count > OLD_FORM_SECTORS;
    const FarAddress at = far_address(buffer);
    Registers r{};
    r.ax = drive;
    if (large) {
        if (dos_major < PACKET_FORM_FIRST_MAJOR) {
            if (first + count > OLD_FORM_SECTORS) {
                return false;  // no way to name the sector
            }
        } else {
            DiskPacket packet{first, count, at.offset, at.segment};
            const FarAddress packet_at = far_address(&packet);
            r.cx = PACKET_FORM;
            r.ds = packet_at.segment;
            r.bx = packet_at.offset;
            int25_call(&r);
            return (r.flags & FLAG_CARRY) == 0;
        }
    }
    r.cx = count;
    r.dx = static_cast<uint16_t>(first);
    r.ds = at.segment;
    r.bx = at.offset;
    int25_call(&r);
    return (r.flags & FLAG_CARRY) == 0;
}
