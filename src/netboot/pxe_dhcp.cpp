// GET_CACHED_INFO: the ROM's copies of the DHCP acknowledgement and of the
// boot server's reply, walked for what the boot needs.
#include "netboot/pxe_dhcp.h"

#include <cstring>

#include "netboot/netboot.h"
#include "netboot/pxe_call.h"

namespace {

constexpr uint16_t GET_CACHED_INFO = 0x71;
constexpr uint16_t PACKET_DHCP_ACK = 2;
constexpr uint16_t PACKET_BOOT_SERVER = 3;  // the boot server's (proxy DHCP) reply

// The DHCP packet: BOOTP fields, then options behind the magic cookie.
constexpr uint16_t BOOTP_SERVER = 20;
constexpr uint16_t BOOTP_GATEWAY = 24;
constexpr uint16_t BOOTP_FILE = 108;
constexpr uint16_t BOOTP_FILE_BYTES = 128;
constexpr uint16_t BOOTP_OPTIONS = 240;
constexpr uint16_t BOOTP_COOKIE = 236;
constexpr uint32_t DHCP_COOKIE = 0x63538263;  // 99.130.83.99 loaded little-endian
constexpr uint8_t OPTION_PAD = 0;
constexpr uint8_t OPTION_END = 255;
constexpr uint8_t OPTION_SERVER_ID = 54;
constexpr uint8_t OPTION_BOOT_FILE = 67;

struct [[gnu::packed]] CachedInfo {
    uint16_t status, packet_type, buffer_size, buffer_offset, buffer_segment, buffer_limit;
};

// One cached DHCP packet's boot server, boot file and site option.
struct Reply {
    uint32_t server, gateway;
    char boot_file[TFTP_NAME_BYTES];
    char image_name[TFTP_NAME_BYTES];
    uint16_t boot_file_length, image_name_length;
};

uint16_t read_reply(uint16_t packet_type, Reply* out) {
    *out = Reply{};
    CachedInfo info{};
    info.packet_type = packet_type;
    const uint16_t status = pxe_call(GET_CACHED_INFO, &info);
    if (status != PXE_OK) {
        return status;
    }
    uint8_t* const packet = pxe_packet;
    const uint16_t bytes = info.buffer_size < PXE_PACKET_BYTES ? info.buffer_size : PXE_PACKET_BYTES;
    memset(packet, 0, PXE_PACKET_BYTES);
    far_copy(0, static_cast<uint16_t>(physical(packet)), info.buffer_segment, info.buffer_offset, bytes);
    memcpy(&out->server, packet + BOOTP_SERVER, sizeof out->server);
    memcpy(&out->gateway, packet + BOOTP_GATEWAY, sizeof out->gateway);
    out->boot_file_length = pxe_copy_name(out->boot_file, packet + BOOTP_FILE, BOOTP_FILE_BYTES);
    uint32_t cookie = 0;
    memcpy(&cookie, packet + BOOTP_COOKIE, sizeof cookie);
    if (cookie != DHCP_COOKIE) {
        return PXE_OK;
    }
    // Each option: its code, its length, its bytes; the walk stops at the end
    // mark or where an option would run past the packet.
    for (uint16_t at = BOOTP_OPTIONS; at < bytes && packet[at] != OPTION_END;) {
        if (packet[at] == OPTION_PAD) {
            at++;
            continue;
        }
        if (at + 2u > bytes || at + 2u + packet[at + 1] > bytes) {
            break;
        }
        const uint8_t code = packet[at];
        const uint8_t length = packet[at + 1];
        const uint8_t* value = packet + at + 2;
        if (code == IMAGE_NAME_OPTION) {
            out->image_name_length = pxe_copy_name(out->image_name, value, length);
        } else if (code == OPTION_SERVER_ID && length == sizeof out->server && out->server == 0) {
            memcpy(&out->server, value, sizeof out->server);
        } else if (code == OPTION_BOOT_FILE && out->boot_file[0] == 0) {
            out->boot_file_length = pxe_copy_name(out->boot_file, value, length);
        }
        at = static_cast<uint16_t>(at + 2 + length);
    }
    return PXE_OK;
}

}  // namespace

uint16_t pxe_boot_server(BootServer* out) {
    memset(out, 0, sizeof *out);
    Reply ack;  // on the stack, which has room below 7C00h
    Reply boot_server;
    const uint16_t status = read_reply(PACKET_DHCP_ACK, &ack);
    // A ROM that asked no boot server may keep no reply of its own.
    if (read_reply(PACKET_BOOT_SERVER, &boot_server) != PXE_OK) {
        boot_server = Reply{};
    }
    if (status != PXE_OK && boot_server.server == 0) {
        return status;
    }
    // With proxy DHCP the acknowledgement names only the DHCP server; the
    // reply that named the boot file names the server that holds it.
    const bool proxy = boot_server.boot_file[0] != 0;
    const Reply& named = proxy ? boot_server : ack;
    const Reply& other = proxy ? ack : boot_server;
    out->server = named.server;
    out->gateway = named.gateway;
    memcpy(out->boot_file, named.boot_file, TFTP_NAME_BYTES);
    out->boot_file_length = named.boot_file_length;
    out->from_boot_server = proxy && strcmp(ack.boot_file, boot_server.boot_file) != 0;
    const Reply& image = named.image_name[0] != 0 || other.image_name[0] == 0 ? named : other;
    memcpy(out->image_name, image.image_name, TFTP_NAME_BYTES);
    out->image_name_length = image.image_name_length;
    return PXE_OK;
}
