// UNDI_SHUTDOWN, UNLOAD_STACK and STOP_UNDI, and the base memory the ROM
// held given back to the BIOS's count.
#include "netboot/pxe_unload.h"

#include <cstring>

#include "netboot/netboot.h"
#include "netboot/pxe_call.h"

namespace {

constexpr uint16_t UNDI_SHUTDOWN = 0x05;
constexpr uint16_t UNDI_GET_INFORMATION = 0x0C;
constexpr uint16_t UNLOAD_STACK = 0x70;
constexpr uint16_t STOP_UNDI = 0x15;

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

struct [[gnu::packed]] Information {
    uint16_t status, base_io, irq, max_transfer, hardware_type, address_length;
    uint8_t current_address[16], permanent_address[16];
    uint16_t rom_segment, receive_buffers, transmit_buffers;
};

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
    if (pxe_bang_structure != 0) {
        uint8_t bang[BANG_BYTES];
        pxe_read_far(pxe_bang_structure, bang, sizeof bang);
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
    uint8_t plus[PXE_STRUCTURE_BYTES];
    pxe_read_far(pxe_plus_pointer, plus, sizeof plus);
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
    const uint16_t irq = pxe_call(UNDI_GET_INFORMATION, &information) == PXE_OK ? information.irq : 0;
    PxeStatusOnly block{};
    out->status = pxe_call(UNDI_SHUTDOWN, &block);
    if (out->status != PXE_OK) {
        out->step = UNLOAD_CARD_NOT_STOPPED;
    } else {
        mask_irq(irq);
        block = PxeStatusOnly{};
        out->status = pxe_call(UNLOAD_STACK, &block);
        if (out->status != PXE_OK) {
            out->step = UNLOAD_STACK_KEPT;
        } else {
            block = PxeStatusOnly{};
            out->status = pxe_call(STOP_UNDI, &block);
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
