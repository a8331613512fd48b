// TFTP_GET_FSIZE, TFTP_READ_FILE, and TFTP_OPEN/READ/CLOSE for ROMs whose
// one-call read does not work.
#include "netboot/pxe_tftp.h"

#include <cstring>

#include "netboot/extended_memory.h"
#include "netboot/netboot.h"
#include "netboot/pxe_call.h"

namespace {

constexpr uint16_t TFTP_OPEN = 0x20;
constexpr uint16_t TFTP_CLOSE = 0x21;
constexpr uint16_t TFTP_READ = 0x22;
constexpr uint16_t TFTP_READ_FILE = 0x23;
constexpr uint16_t TFTP_GET_FSIZE = 0x25;
constexpr uint16_t TFTP_PORT = 0x4500;       // 69, network byte order
constexpr uint16_t TFTP_PACKET_BYTES = 512;  // every server offers at least this
static_assert(TFTP_PACKET_BYTES <= PXE_PACKET_BYTES, "a TFTP packet fits the buffer");

// The statuses of a size query that a read would meet too: the server
// missing, silent, refusing, or without the file.
constexpr uint16_t SIZE_QUERY_FAILURES[] = {0x32, 0x35, 0x38, 0x3B, 0x3C};
constexpr uint16_t TFTP_NO_FILE_SIZE = 0x3E;

struct [[gnu::packed]] FileSize {
    uint16_t status;
    uint32_t server, gateway;
    char name[TFTP_NAME_BYTES];
    uint32_t size;
};
struct [[gnu::packed]] ReadFile {
    uint16_t status;
    char name[TFTP_NAME_BYTES];
    uint32_t buffer_size, buffer, server, gateway, multicast;
    uint16_t client_port, server_port, open_timeout, reopen_delay;
};
struct [[gnu::packed]] TftpOpen {
    uint16_t status;
    uint32_t server, gateway;
    char name[TFTP_NAME_BYTES];
    uint16_t port, packet_size;
};
struct [[gnu::packed]] TftpRead {
    uint16_t status, packet_number, buffer_size, buffer_offset, buffer_segment;
};
static_assert(sizeof(FileSize) == 142 && sizeof(ReadFile) == 158 && sizeof(TftpOpen) == 142, "PXE blocks");

void copy_name(char* to, const char* name) {
    pxe_copy_name(to, reinterpret_cast<const uint8_t*>(name), static_cast<uint16_t>(strlen(name)));
}

uint16_t read_by_packets(const BootServer& server, const char* name, uint32_t address, uint32_t size,
                         uint32_t* read_bytes) {
    TftpOpen open{};
    open.server = server.server;
    open.gateway = server.gateway;
    copy_name(open.name, name);
    open.port = TFTP_PORT;
    open.packet_size = TFTP_PACKET_BYTES;
    uint16_t status = pxe_call(TFTP_OPEN, &open);
    if (status != PXE_OK) {
        return status;
    }
    const uint16_t packet_size = open.packet_size != 0 && open.packet_size <= TFTP_PACKET_BYTES ? open.packet_size
                                                                                               : TFTP_PACKET_BYTES;
    uint32_t done = 0;
    for (;;) {
        TftpRead read{};
        read.buffer_offset = static_cast<uint16_t>(physical(pxe_packet));
        read.buffer_segment = 0;
        status = pxe_call(TFTP_READ, &read);
        if (status != PXE_OK) {
            break;
        }
        const uint16_t bytes = read.buffer_size < packet_size ? read.buffer_size : packet_size;
        // A server that sends more than it announced is not trusted further.
        if (bytes > size - done) {
            done = size + 1;
            break;
        }
        if (bytes > 0 && !extended_copy(address + done, physical(pxe_packet), bytes)) {
            break;
        }
        done += bytes;
        if (read.buffer_size < packet_size) {
            break;
        }
    }
    PxeStatusOnly close{};
    pxe_call(TFTP_CLOSE, &close);
    *read_bytes = done;
    return status;
}

}  // namespace

uint16_t pxe_file_size(const BootServer& server, const char* name, uint32_t* size) {
    FileSize block{};
    block.server = server.server;
    block.gateway = server.gateway;
    copy_name(block.name, name);
    const uint16_t status = pxe_call(TFTP_GET_FSIZE, &block);
    *size = block.size;
    return status;
}

bool pxe_size_not_given(uint16_t status) {
    if (status == TFTP_NO_FILE_SIZE) {
        return true;
    }
    for (const uint16_t failure : SIZE_QUERY_FAILURES) {
        if (status == failure) {
            return false;
        }
    }
    return true;
}

uint16_t pxe_read_file(const BootServer& server, const char* name, uint32_t address, uint32_t size,
                       uint32_t* read_bytes) {
#ifndef QVT_PXE_PACKETS_ONLY
    ReadFile block{};
    copy_name(block.name, name);
    block.buffer_size = size;
    block.buffer = address;
    block.server = server.server;
    block.gateway = server.gateway;
    block.server_port = TFTP_PORT;
    if (pxe_call(TFTP_READ_FILE, &block) == PXE_OK) {
        *read_bytes = block.buffer_size;
        return PXE_OK;
    }
#endif
    return read_by_packets(server, name, address, size, read_bytes);
}
