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

struct Registers {
    uint16_t ax, bx, cx, dx, si, di, ds, es, bp, flags;
};
static_assert(sizeof(Registers) == 20, "the interrupt calls read the record by offset");

constexpr uint16_t FLAG_CARRY = 0x0001;
constexpr uint16_t FLAG_ZERO = 0x0040;

// interrupt_calls.S
extern "C" void int10_call(Registers* r);
extern "C" void int16_call(Registers* r);
extern "C" void int21_call(Registers* r);
extern "C" void int25_call(Registers* r);  // the flags word DOS leaves is dropped
extern "C" void break_handler();
extern "C" void critical_error_handler();
// Set by critical_error_handler each time it answers "fail"; cleared by its readers.
extern "C" volatile uint8_t critical_error_failed;

// string_routines.S: copies between segments; neither range may cross the
// end of its segment.
extern "C" void far_copy(uint16_t to_segment, uint16_t to_offset, uint16_t from_segment,
                         uint16_t from_offset, uint16_t count);
extern "C" void far_fill_words(uint16_t segment, uint16_t offset, uint16_t word, uint16_t count);
extern "C" uint8_t far_byte(uint16_t segment, uint16_t offset);
extern "C" void far_word_store(uint16_t segment, uint16_t offset, uint16_t word);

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
