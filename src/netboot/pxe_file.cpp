// iPXE's file interface: FILE_API_CHECK and CMDLINE.
#include "netboot/pxe_file.h"

#include <cstring>

#include "netboot/netboot.h"
#include "netboot/pxe_call.h"

namespace {

constexpr uint16_t FILE_API_CHECK = 0xE6;
constexpr uint16_t FILE_COMMAND_LINE = 0xE8;
constexpr uint32_t FILE_API_ASKED = 0x91D447B2;
constexpr uint32_t FILE_API_ANSWERED = 0xE9C17B20;

struct [[gnu::packed]] FileApiCheck {
    uint16_t status, size;
    uint32_t magic, provider, api_mask, flags;
};
struct [[gnu::packed]] CommandLine {
    uint16_t status, buffer_size, buffer_offset, buffer_segment;
};

bool file_interface() {
    FileApiCheck check{};
    check.size = sizeof check;
    check.magic = FILE_API_ASKED;
    return pxe_call(FILE_API_CHECK, &check) == PXE_OK && check.magic == FILE_API_ANSWERED;
}

}  // namespace

bool pxe_command_line(char* to, uint16_t bytes, uint16_t* length) {
    if (!file_interface()) {
        return false;
    }
    CommandLine line{};
    line.buffer_size = PXE_PACKET_BYTES;
    line.buffer_offset = static_cast<uint16_t>(physical(pxe_packet));
    memset(pxe_packet, 0, PXE_PACKET_BYTES);
    if (pxe_call(FILE_COMMAND_LINE, &line) != PXE_OK) {
        return false;
    }
    const uint16_t given = line.buffer_size < PXE_PACKET_BYTES ? line.buffer_size : PXE_PACKET_BYTES;
    const void* zero = memchr(pxe_packet, 0, given);
    const uint16_t text = zero == nullptr ? given : static_cast<uint16_t>(static_cast<const uint8_t*>(zero) - pxe_packet);
    const uint16_t kept = text < bytes - 1 ? text : static_cast<uint16_t>(bytes - 1);
    memcpy(to, pxe_packet, kept);
    to[kept] = 0;
    *length = text;
    return text > 0;
}
