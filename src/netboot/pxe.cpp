// The PXE API: parameter blocks laid out as the ROM reads them, passed by
// their address in segment 0.
#include "netboot/pxe.h"

#include <cstring>

#include "netboot/extended_memory.h"
#include "netboot/netboot.h"

namespace {

constexpr uint16_t GET_CACHED_INFO = 0x71;
constexpr uint16_t TFTP_OPEN = 0x20;
constexpr uint16_t TFTP_CLOSE = 0x21;
constexpr uint16_t TFTP_READ = 0x22;
constexpr uint16_t TFTP_READ_FILE = 0x23;
constexpr uint16_t TFTP_GET_FSIZE = 0x25;
constexpr uint16_t UNDI_SHUTDOWN = 0x05;
constexpr uint16_t UNDI_GET_INFORMATION = 0x0C;
constexpr uint16_t UNLOAD_STACK = 0x70;
constexpr uint16_t STOP_UNDI = 0x15;

constexpr uint16_t PACKET_DHCP_ACK = 2;
constexpr uint16_t PACKET_BOOT_SERVER = 3;  // the boot server's (proxy DHCP) reply
// iPXE's own calls: a check that answers only on iPXE, then the command line
// of a program it chained.
constexpr uint16_t FILE_API_CHECK = 0xE6;
constexpr uint16_t FILE_COMMAND_LINE = 0xE8;
constexpr uint32_t FILE_API_ASKED = 0x91D447B2;
constexpr uint32_t FILE_API_ANSWERED = 0xE9C17B20;
constexpr uint16_t TFTP_PORT = 0x4500;      // 69, network byte order
constexpr uint16_t TFTP_PACKET_BYTES = 512;  // every server offers at least this

// !PXE and PXENV+ as the ROM lays them out.
constexpr const char* BANG_SIGNATURE = "!PXE";
constexpr uint16_t BANG_ENTRY_SP = 0x10;
constexpr const char* PLUS_SIGNATURE = "PXENV+";
constexpr uint16_t PLUS_VERSION = 0x06;
constexpr uint16_t PLUS_RM_ENTRY = 0x0A;
constexpr uint16_t PLUS_BANG_POINTER = 0x28;
constexpr uint16_t PLUS_VERSION_WITH_BANG = 0x0201;
constexpr uint16_t STRUCTURE_BYTES = 0x2C;
// The segments the stack and its driver occupy: PXENV+ gives segment and
// size pairs (stack, base code, base data, driver data, driver code);
// !PXE gives descriptors of a segment, its physical address and its size.
constexpr uint16_t PLUS_SEGMENTS = 0x14;
constexpr uint8_t PLUS_SEGMENT_COUNT = 5;
constexpr uint16_t BANG_LENGTH = 0x04;
constexpr uint16_t BANG_SEGMENT_COUNT = 0x1D;
constexpr uint16_t BANG_SEGMENTS = 0x20;
constexpr uint16_t BANG_DESCRIPTOR_BYTES = 8;
constexpr uint8_t BANG_MAX_SEGMENTS = 7;
constexpr uint16_t BANG_BYTES = BANG_SEGMENTS + BANG_MAX_SEGMENTS * BANG_DESCRIPTOR_BYTES;

// Base memory: the extended BIOS data area's segment, when there is one,
// bounds it; 640 KiB otherwise.
constexpr uint16_t BIOS_EBDA_SEGMENT = 0x40E;
constexpr uint16_t BASE_MEMORY_KIB = 640;
constexpr uint16_t PARAGRAPHS_PER_KIB = 64;

// The two interrupt controllers' mask registers, one bit an IRQ.
constexpr uint16_t PIC_MASTER_MASK = 0x21;
constexpr uint16_t PIC_SLAVE_MASK = 0xA1;
constexpr uint16_t PIC_LINES = 8;
constexpr uint16_t IRQ_CASCADE = 2;
constexpr uint16_t IRQ_COUNT = 16;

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
constexpr uint16_t PACKET_BYTES = 1472;

// ROM statuses a user meets.
constexpr uint16_t TFTP_OPEN_TIMEOUT = 0x32;
constexpr uint16_t TFTP_READ_TIMEOUT = 0x35;
constexpr uint16_t TFTP_CANNOT_OPEN_CONNECTION = 0x38;
constexpr uint16_t TFTP_FILE_NOT_FOUND = 0x3B;
constexpr uint16_t TFTP_ACCESS_VIOLATION = 0x3C;
constexpr uint16_t TFTP_NO_FILE_SIZE = 0x3E;

struct [[gnu::packed]] CachedInfo {
    uint16_t status, packet_type, buffer_size, buffer_offset, buffer_segment, buffer_limit;
};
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
struct [[gnu::packed]] FileApiCheck {
    uint16_t status, size;
    uint32_t magic, provider, api_mask, flags;
};
struct [[gnu::packed]] CommandLine {
    uint16_t status, buffer_size, buffer_offset, buffer_segment;
};
struct [[gnu::packed]] Information {
    uint16_t status, base_io, irq, max_transfer, hardware_type, address_length;
    uint8_t current_address[16], permanent_address[16];
    uint16_t rom_segment, receive_buffers, transmit_buffers;
};
struct [[gnu::packed]] StatusOnly {
    uint16_t status;
    uint8_t reserved[10];
};
static_assert(sizeof(FileSize) == 142 && sizeof(ReadFile) == 158 && sizeof(TftpOpen) == 142, "PXE blocks");

// A cached DHCP packet, a command line, or a TFTP packet: one at a time.
uint8_t packet[PACKET_BYTES];
uint32_t bang_structure;  // the !PXE in use, 0 when the ROM has only PXENV+
static_assert(TFTP_PACKET_BYTES <= PACKET_BYTES, "a TFTP packet fits the buffer");

// Failure can show in two places, the API's return value and the block's first word. Both must be
// OK; otherwise the block's status is preferred, and the return value serves when the block holds
// none.
uint16_t call(uint16_t opcode, void* block) {
    const uint16_t result = pxe_api(opcode, block);
    const uint16_t status = *static_cast<uint16_t*>(block);
    if (result == PXE_OK && status == PXE_OK) {
        return PXE_OK;
    }
    return status != PXE_OK ? status : result;
}

// Segment 0 is right for the destination because a near pointer here equals the physical address.
void read_far(uint32_t far_pointer, void* to, uint16_t count) {
    far_copy(0, static_cast<uint16_t>(physical(to)), far_segment(far_pointer), far_offset(far_pointer), count);
}

// Accepts a structure only with a non-null pointer, the right signature and a non-zero entry.
// *entry is left untouched until the signature has matched.
bool bang_entry(uint32_t far_pointer, uint32_t* entry) {
    uint8_t structure[STRUCTURE_BYTES];
    if (far_pointer == 0) {
        return false;
    }
    read_far(far_pointer, structure, sizeof structure);
    if (memcmp(structure, BANG_SIGNATURE, strlen(BANG_SIGNATURE)) != 0) {
        return false;
    }
    memcpy(entry, structure + BANG_ENTRY_SP, sizeof *entry);
    return *entry != 0;
}

// The text in `count` bytes, to its first zero, into a TFTP name, cut to
// what the name holds; its whole length.
uint16_t copy_name(char* to, const uint8_t* from, uint16_t count) {
    const void* zero = memchr(from, 0, count);
    const uint16_t text = zero == nullptr ? count : static_cast<uint16_t>(static_cast<const uint8_t*>(zero) - from);
    // One byte is kept for the zero. Of a 200-character text 127 characters are copied, yet 200 is
    // returned, so callers recognise a cut name by a length of TFTP_NAME_BYTES or more.
    const uint16_t length = text < TFTP_NAME_BYTES - 1 ? text : TFTP_NAME_BYTES - 1;
    memcpy(to, from, length);
    to[length] = 0;
    return text;
}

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
    const uint16_t status = call(GET_CACHED_INFO, &info);
    if (status != PXE_OK) {
        return status;
    }
    const uint16_t bytes = info.buffer_size < PACKET_BYTES ? info.buffer_size : PACKET_BYTES;
    memset(packet, 0, sizeof packet);
    far_copy(0, static_cast<uint16_t>(physical(packet)), info.buffer_segment, info.buffer_offset, bytes);
    memcpy(&out->server, packet + BOOTP_SERVER, sizeof out->server);
    memcpy(&out->gateway, packet + BOOTP_GATEWAY, sizeof out->gateway);
    out->boot_file_length = copy_name(out->boot_file, packet + BOOTP_FILE, BOOTP_FILE_BYTES);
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
            out->image_name_length = copy_name(out->image_name, value, length);
        } else if (code == OPTION_SERVER_ID && length == sizeof out->server && out->server == 0) {
            memcpy(&out->server, value, sizeof out->server);
        } else if (code == OPTION_BOOT_FILE && out->boot_file[0] == 0) {
            out->boot_file_length = copy_name(out->boot_file, value, length);
        }
        at = static_cast<uint16_t>(at + 2 + length);
    }
    return PXE_OK;
}

}  // namespace

uint16_t pxe_start() {
    uint32_t entry = 0;
    if (bang_entry(pxe_bang_pointer, &entry)) {
        pxe_entry = entry;
        pxe_entry_is_bang = 1;
        bang_structure = pxe_bang_pointer;
        return PXE_OK;
    }
    uint8_t structure[STRUCTURE_BYTES];
    if (pxe_plus_pointer == 0) {
        return PXE_NO_ENTRY;
    }
    read_far(pxe_plus_pointer, structure, sizeof structure);
    if (memcmp(structure, PLUS_SIGNATURE, strlen(PLUS_SIGNATURE)) != 0) {
        return PXE_NO_ENTRY;
    }
    uint32_t bang = 0;
    uint16_t version = 0;
    memcpy(&version, structure + PLUS_VERSION, sizeof version);
    memcpy(&bang, structure + PLUS_BANG_POINTER, sizeof bang);
    if (version >= PLUS_VERSION_WITH_BANG && bang_entry(bang, &entry)) {
        pxe_entry = entry;
        pxe_entry_is_bang = 1;
        bang_structure = bang;
        return PXE_OK;
    }
    memcpy(&entry, structure + PLUS_RM_ENTRY, sizeof entry);
    if (entry == 0) {
        return PXE_NO_ENTRY;
    }
    pxe_entry = entry;
    pxe_entry_is_bang = 0;
    return PXE_OK;
}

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

bool pxe_command_line(char* to, uint16_t bytes, uint16_t* length) {
    FileApiCheck check{};
    check.size = sizeof check;
    check.magic = FILE_API_ASKED;
    if (call(FILE_API_CHECK, &check) != PXE_OK || check.magic != FILE_API_ANSWERED) {
        return false;
    }
    CommandLine line{};
    line.buffer_size = static_cast<uint16_t>(sizeof packet);
    line.buffer_offset = static_cast<uint16_t>(physical(packet));
    memset(packet, 0, sizeof packet);
    if (call(FILE_COMMAND_LINE, &line) != PXE_OK) {
        return false;
    }
    const uint16_t given = line.buffer_size < sizeof packet ? line.buffer_size : static_cast<uint16_t>(sizeof packet);
    const void* zero = memchr(packet, 0, given);
    const uint16_t text = zero == nullptr ? given : static_cast<uint16_t>(static_cast<const uint8_t*>(zero) - packet);
    const uint16_t kept = text < bytes - 1 ? text : static_cast<uint16_t>(bytes - 1);
    memcpy(to, packet, kept);
    to[kept] = 0;
    *length = text;
    return text > 0;
}

// The size is meaningful only with PXE_OK, so callers test the status first. strlen leaves the
// zero out of the count, and copy_name adds its own.
uint16_t pxe_file_size(const BootServer& server, const char* name, uint32_t* size) {
    FileSize block{};
    block.server = server.server;
    block.gateway = server.gateway;
    copy_name(block.name, reinterpret_cast<const uint8_t*>(name), static_cast<uint16_t>(strlen(name)));
    const uint16_t status = call(TFTP_GET_FSIZE, &block);
    *size = block.size;
    return status;
}

bool pxe_size_not_given(uint16_t status) {
    return status == TFTP_NO_FILE_SIZE || pxe_status_text(status) == nullptr;
}

namespace {

uint16_t read_by_packets(const BootServer& server, const char* name, uint32_t address, uint32_t size,
                         uint32_t* read_bytes) {
    TftpOpen open{};
    open.server = server.server;
    open.gateway = server.gateway;
    copy_name(open.name, reinterpret_cast<const uint8_t*>(name), static_cast<uint16_t>(strlen(name)));
    open.port = TFTP_PORT;
    open.packet_size = TFTP_PACKET_BYTES;
    uint16_t status = call(TFTP_OPEN, &open);
    if (status != PXE_OK) {
        return status;
    }
    const uint16_t packet_size = open.packet_size != 0 && open.packet_size <= TFTP_PACKET_BYTES ? open.packet_size
                                                                                               : TFTP_PACKET_BYTES;
    uint32_t done = 0;
    for (;;) {
        TftpRead read{};
        read.buffer_offset = static_cast<uint16_t>(physical(packet));
        read.buffer_segment = 0;
        status = call(TFTP_READ, &read);
        if (status != PXE_OK) {
            break;
        }
        const uint16_t bytes = read.buffer_size < packet_size ? read.buffer_size : packet_size;
        // A server that sends more than it announced is not trusted further.
        if (bytes > size - done) {
            done = size + 1;
            break;
        }
        if (bytes > 0 && !extended_copy(address + done, physical(packet), bytes)) {
            break;
        }
        done += bytes;
        if (read.buffer_size < packet_size) {
            break;
        }
    }
    StatusOnly close{};
    call(TFTP_CLOSE, &close);
    *read_bytes = done;
    return status;
}

}  // namespace

uint16_t pxe_read_file(const BootServer& server, const char* name, uint32_t address, uint32_t size,
                       uint32_t* read_bytes) {
#ifndef QVT_PXE_PACKETS_ONLY
    ReadFile block{};
    copy_name(block.name, reinterpret_cast<const uint8_t*>(name), static_cast<uint16_t>(strlen(name)));
    block.buffer_size = size;
    block.buffer = address;
    block.server = server.server;
    block.gateway = server.gateway;
    block.server_port = TFTP_PORT;
    // One call fetches the whole file straight to its physical address. A failure here is not
    // reported: the packet reader below starts again from the first byte, overwriting whatever had
    // arrived, and its status is the one returned.
    if (call(TFTP_READ_FILE, &block) == PXE_OK) {
        *read_bytes = block.buffer_size;
        return PXE_OK;
    }
#endif
    return read_by_packets(server, name, address, size, read_bytes);
}

namespace {

// Base memory in whole KiB, as the BIOS's count reserves it.
struct KibRange {
    uint16_t start, end;  // end exclusive
};

struct RomSegments {
    KibRange ranges[BANG_MAX_SEGMENTS];
    uint8_t count;
};

void add_segment(RomSegments* rom, uint16_t segment, uint16_t bytes) {
    if (segment == 0 || bytes == 0) {
        return;
    }
    const uint32_t start = static_cast<uint32_t>(segment) * 16;
    const uint32_t end = start + bytes;
    rom->ranges[rom->count++] = KibRange{static_cast<uint16_t>(start / KIB), static_cast<uint16_t>((end + KIB - 1) / KIB)};
}

// Read before the unloading, while the structures are sure to be there.
void read_segments(RomSegments* rom) {
    *rom = RomSegments{};
    if (bang_structure != 0) {
        uint8_t bang[BANG_BYTES];
        read_far(bang_structure, bang, sizeof bang);
        uint8_t count = bang[BANG_SEGMENT_COUNT] < BANG_MAX_SEGMENTS ? bang[BANG_SEGMENT_COUNT] : BANG_MAX_SEGMENTS;
        if (bang[BANG_LENGTH] < BANG_SEGMENTS + count * BANG_DESCRIPTOR_BYTES) {
            count = 0;
        }
        for (uint8_t i = 0; i < count; ++i) {
            const uint8_t* descriptor = bang + BANG_SEGMENTS + i * BANG_DESCRIPTOR_BYTES;
            uint16_t segment = 0;
            uint16_t bytes = 0;
            memcpy(&segment, descriptor, sizeof segment);
            memcpy(&bytes, descriptor + 6, sizeof bytes);
            add_segment(rom, segment, bytes);
        }
        return;
    }
    uint8_t plus[STRUCTURE_BYTES];
    read_far(pxe_plus_pointer, plus, sizeof plus);
    for (uint8_t i = 0; i < PLUS_SEGMENT_COUNT; ++i) {
        uint16_t pair[2];
        memcpy(pair, plus + PLUS_SEGMENTS + i * sizeof pair, sizeof pair);
        add_segment(rom, pair[0], pair[1]);
    }
}

// The segments may overlap (a code segment and its writable alias) and
// leave gaps inside a KiB; taken in whole KiB they must run from the top of
// base memory up without a hole, and end at most where base memory does.
RomMemory give_back(const RomSegments& rom) {
    if (rom.count == 0) {
        return ROM_MEMORY_NONE;
    }
    const uint16_t top = low_word(BIOS_BASE_KIB);
    const uint16_t ebda = low_word(BIOS_EBDA_SEGMENT);
    const uint16_t limit =
        ebda >= top * PARAGRAPHS_PER_KIB && ebda < BASE_MEMORY_KIB * PARAGRAPHS_PER_KIB ? ebda / PARAGRAPHS_PER_KIB
                                                                                       : BASE_MEMORY_KIB;
    uint16_t cover = top;
    for (uint8_t pass = 0; pass < rom.count; ++pass) {
        for (uint8_t i = 0; i < rom.count; ++i) {
            if (rom.ranges[i].start <= cover && rom.ranges[i].end > cover) {
                cover = rom.ranges[i].end;
            }
        }
    }
    for (uint8_t i = 0; i < rom.count; ++i) {
        if (rom.ranges[i].start < top || rom.ranges[i].end > cover) {
            return ROM_MEMORY_APART;
        }
    }
    if (cover > limit) {
        return ROM_MEMORY_APART;
    }
    set_low_word(BIOS_BASE_KIB, cover);
    return ROM_MEMORY_GIVEN_BACK;
}

void mask_irq(uint16_t irq) {
    if (irq == 0 || irq == IRQ_CASCADE || irq >= IRQ_COUNT) {
        return;  // none, or one that is not the card's alone
    }
    const uint16_t port = irq < PIC_LINES ? PIC_MASTER_MASK : PIC_SLAVE_MASK;
    const uint8_t bit = static_cast<uint8_t>(1u << (irq % PIC_LINES));
    port_out(port, static_cast<uint8_t>(port_in(port) | bit));
}

}  // namespace

void pxe_unload(PxeUnload* out) {
    *out = PxeUnload{};
    RomSegments rom;
    read_segments(&rom);
    Information information{};
    const uint16_t irq = call(UNDI_GET_INFORMATION, &information) == PXE_OK ? information.irq : 0;
    StatusOnly block{};
    out->status = call(UNDI_SHUTDOWN, &block);
    if (out->status != PXE_OK) {
        out->step = UNLOAD_CARD_NOT_STOPPED;
    } else {
        mask_irq(irq);
        block = StatusOnly{};
        out->status = call(UNLOAD_STACK, &block);
        if (out->status != PXE_OK) {
            out->step = UNLOAD_STACK_KEPT;
        } else {
            block = StatusOnly{};
            out->status = call(STOP_UNDI, &block);
            out->step = out->status == PXE_OK ? UNLOAD_DONE : UNLOAD_DRIVER_KEPT;
        }
    }
    if (out->step == UNLOAD_DONE) {
        out->memory = give_back(rom);
    } else {
        out->memory = rom.count == 0 ? ROM_MEMORY_NONE : ROM_MEMORY_KEPT;
    }
    out->base_kib = low_word(BIOS_BASE_KIB);
}

// Null for a status without words of its own; give_up_pxe then prints a general text beside the
// number.
const char* pxe_status_text(uint16_t status) {
    switch (status) {
    case TFTP_OPEN_TIMEOUT: return "the TFTP server did not answer";
    case TFTP_READ_TIMEOUT: return "the TFTP server stopped sending";
    case TFTP_CANNOT_OPEN_CONNECTION: return "no connection to the TFTP server";
    case TFTP_FILE_NOT_FOUND: return "no such file on the TFTP server";
    case TFTP_ACCESS_VIOLATION: return "the TFTP server refused access";
    case TFTP_NO_FILE_SIZE: return "the TFTP server gave no file size";
    default: return nullptr;
    }
}
