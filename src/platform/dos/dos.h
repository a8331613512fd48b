// What the DOS platform's parts share; the core never includes this.
//
// Memory model: the program is one 64 KiB segment (CS = DS = ES = SS, the
// PSP's). A pointer is a 32-bit offset from DS; memory that dos_allocate
// gives lies outside the segment, at offsets past FFFFh (or below DS, where
// the offset wraps past zero: all pointer arithmetic is modulo 2^32), which
// only far_copy can reach. DOS calls get every buffer as a normalised
// segment:offset (offset 0 to 15).
#pragma once
#include <cstdint>

#include "realmode/far_memory.h"
#include "realmode/registers.h"

// interrupt_calls.S
extern "C" void int10_call(Registers* r);
extern "C" void int16_call(Registers* r);
extern "C" void int21_call(Registers* r);
extern "C" void int25_call(Registers* r);  // the flags word DOS leaves is dropped
extern "C" void break_handler();
extern "C" void critical_error_handler();
// Set by critical_error_handler each time it answers "fail"; cleared by its readers.
extern "C" volatile uint8_t critical_error_failed;

struct FarAddress {
    uint16_t segment;
    uint16_t offset;
};

// Set once by the start-up (program_start.cpp).
extern uint16_t program_segment;  // DS, the PSP's segment
extern uint8_t dos_major;         // INT 21h 30h
extern uint8_t dos_minor;

// The normalised segment:offset of a pointer of this program.
FarAddress far_address(const void* pointer);

// INT 21h with the carry as the outcome: 0, or the DOS error code in AX.
uint16_t dos_call(Registers* r);
// INT 21h with a buffer at DS:DX.
uint16_t dos_call_with_buffer(Registers* r, const void* buffer);
