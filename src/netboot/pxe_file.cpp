// iPXE's file interface: FILE_API_CHECK, CMDLINE, and FILE_OPEN, READ,
// GET_FILE_SIZE and CLOSE.
#include "netboot/pxe_file.h"

#include <cstring>

#include "netboot/extended_memory.h"
#include "netboot/netboot.h"
#include "netboot/pxe_call.h"

namespace {

constexpr uint16_t FILE_OPEN = 0xE0;
constexpr uint16_t FILE_CLOSE = 0xE1;
constexpr uint16_t FILE_READ = 0xE3;
constexpr uint16_t FILE_GET_SIZE = 0xE4;
constexpr uint16_t FILE_API_CHECK = 0xE6;
constexpr uint16_t FILE_COMMAND_LINE = 0xE8;
constexpr uint32_t FILE_API_ASKED = 0x91D447B2;
constexpr uint32_t FILE_API_ANSWERED = 0xE9C17B20;

// A read found nothing arrived yet: ask again.
constexpr uint16_t FILE_NO_DATA_YET = 0x1B;
// The connection broke off before the file's end.
constexpr uint16_t FILE_BROKEN_OFF = 0x39;
// No byte for this long, on a connection that stays open, is a server that
// stopped sending: iPXE would wait for it for ever.
constexpr uint16_t FILE_STALLED = 0x35;
constexpr uint16_t BIOS_TICKS = 0x46C;  // 0040:006C, 18.2 a second
constexpr uint32_t STALL_TICKS = 30 * 182 / 10;

struct [[gnu::packed]] FileApiCheck {
    uint16_t status, size;
    uint32_t magic, provider, api_mask, flags;
};
struct [[gnu::packed]] CommandLine {
    uint16_t status, buffer_size, buffer_offset, buffer_segment;
};
struct [[gnu::packed]] FileOpen {
    uint16_t status, handle, name_offset, name_segment;
    uint32_t reserved;
};
struct [[gnu::packed]] FileRead {
    uint16_t status, handle, buffer_size, buffer_offset, buffer_segment;
};
struct [[gnu::packed]] FileGetSize {
    uint16_t status, handle;
    uint32_t size;
};
struct [[gnu::packed]] FileClose {
    uint16_t status, handle;
};

// The next piece of the file into the packet buffer; 0 bytes at its end.
uint16_t read_piece(uint16_t handle, uint16_t* bytes) {
    uint32_t since = low_long(BIOS_TICKS);
    for (;;) {
        FileRead read{};
        read.handle = handle;
        read.buffer_size = PXE_PACKET_BYTES;
        read.buffer_offset = static_cast<uint16_t>(physical(pxe_packet));
        const uint16_t status = pxe_call(FILE_READ, &read);
        if (status == FILE_NO_DATA_YET) {
            const uint32_t now = low_long(BIOS_TICKS);
            if (now < since) {
                since = now;  // the count went back to 0 at midnight
            } else if (now - since > STALL_TICKS) {
                return FILE_STALLED;
            }
            continue;
        }
        // iPXE (Debian 12's) answers a read after an HTTP connection broke
        // off mid-file with success and its error number as the length,
        // more than the buffer holds: never data.
        if (status == PXE_OK && read.buffer_size > PXE_PACKET_BYTES) {
            return FILE_BROKEN_OFF;
        }
        *bytes = read.buffer_size;
        return status;
    }
}

}  // namespace

bool pxe_file_interface() {
#if defined(QVT_PXE_WITHOUT_FILE_API)
    return false;
#else
    FileApiCheck check{};
    check.size = sizeof check;
    check.magic = FILE_API_ASKED;
    return pxe_call(FILE_API_CHECK, &check) == PXE_OK && check.magic == FILE_API_ANSWERED;
#endif
}

bool pxe_command_line(char* to, uint16_t bytes, uint16_t* length) {
    if (!pxe_file_interface()) {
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

uint16_t pxe_file_open(const char* uri, PxeFile* file) {
    *file = PxeFile{};
    FileOpen open{};
    open.name_offset = static_cast<uint16_t>(physical(uri));
    uint16_t status = pxe_call(FILE_OPEN, &open);
    if (status != PXE_OK) {
        return status;
    }
    file->handle = open.handle;
    // iPXE opens in the background: the first piece brings the server's
    // answer (a 404, a refusal) and, with it, the size the server gave.
    status = read_piece(file->handle, &file->pending);
    if (status != PXE_OK) {
        pxe_file_close(*file);
        return status;
    }
    // Without a size from the server (TFTP without tsize, HTTP without a
    // Content-Length) iPXE answers with what has arrived so far: a size is
    // the server's only when it goes past the first piece.
    FileGetSize size{};
    size.handle = file->handle;
    if (pxe_call(FILE_GET_SIZE, &size) == PXE_OK && size.size > file->pending) {
        file->size = size.size;
    }
    return PXE_OK;
}

uint16_t pxe_file_read(PxeFile* file, uint32_t address, uint32_t limit, uint32_t* read_bytes) {
    uint32_t done = 0;
    uint16_t bytes = file->pending;
    uint16_t status = PXE_OK;
    file->pending = 0;
    while (bytes > 0) {
        if (bytes > limit - done) {
            done = limit + 1;
            break;
        }
        if (!extended_copy(address + done, physical(pxe_packet), bytes)) {
            status = PXE_MOVE_FAILED;
            break;
        }
        done += bytes;
        status = read_piece(file->handle, &bytes);
        if (status != PXE_OK) {
            break;
        }
    }
    *read_bytes = done;
    return status;
}

void pxe_file_close(const PxeFile& file) {
    FileClose close{};
    close.handle = file.handle;
    pxe_call(FILE_CLOSE, &close);
}
