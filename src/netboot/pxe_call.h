// What the PXE API groups share: the call through the ROM's entry point,
// reads of its structures, the one packet buffer and the TFTP-name copy.
// Parameter blocks are laid out as the ROM reads them and passed by their
// address in segment 0.
#pragma once
#include <cstdint>

#include "netboot/pxe.h"

// A cached DHCP packet, a command line, a TFTP packet or a file's piece:
// one at a time, at the address netboot.ld gives it below the stack.
constexpr uint16_t PXE_PACKET_BYTES = 1472;
extern "C" uint8_t pxe_packet[PXE_PACKET_BYTES];
// PXENV+'s length, the structures' first bytes read.
constexpr uint16_t PXE_STRUCTURE_BYTES = 0x2C;
// The !PXE in use, 0 when the ROM has only PXENV+.
extern uint32_t pxe_bang_structure;

// The block of the calls that take nothing but their status.
struct [[gnu::packed]] PxeStatusOnly {
    uint16_t status;
    uint8_t reserved[10];
};

// The call's status: the block's when it names one, else the call's own.
uint16_t pxe_call(uint16_t opcode, void* block);
void pxe_read_far(uint32_t far_pointer, void* to, uint16_t count);
// The text in `count` bytes, to its first zero, into a TFTP name, cut to
// what the name holds; its whole length.
uint16_t pxe_copy_name(char* to, const uint8_t* from, uint16_t count);
