// The register record of the interrupt trampoline (interrupt_call.inc):
// every register a BIOS or DOS call takes or gives. The 16-bit names are the
// low halves of the 32-bit ones; a record made with Registers{} has the high
// halves 0. The trampoline, in assembly, reads the record by the offsets
// below.
#pragma once

#define REGISTERS_EAX 0
#define REGISTERS_EBX 4
#define REGISTERS_ECX 8
#define REGISTERS_EDX 12
#define REGISTERS_ESI 16
#define REGISTERS_EDI 20
#define REGISTERS_EBP 24
#define REGISTERS_DS 28
#define REGISTERS_ES 30
#define REGISTERS_FLAGS 32

#ifndef __ASSEMBLER__
#include <cstdint>

struct Registers {
    union { uint32_t eax; uint16_t ax; };
    union { uint32_t ebx; uint16_t bx; };
    union { uint32_t ecx; uint16_t cx; };
    union { uint32_t edx; uint16_t dx; };
    union { uint32_t esi; uint16_t si; };
    union { uint32_t edi; uint16_t di; };
    union { uint32_t ebp; uint16_t bp; };
    uint16_t ds, es, flags;
};
static_assert(__builtin_offsetof(Registers, ebx) == REGISTERS_EBX && __builtin_offsetof(Registers, ebp) == REGISTERS_EBP &&
                  __builtin_offsetof(Registers, ds) == REGISTERS_DS && __builtin_offsetof(Registers, flags) == REGISTERS_FLAGS,
              "the trampoline reads the record by these offsets");

constexpr uint16_t FLAG_CARRY = 0x0001;
constexpr uint16_t FLAG_ZERO = 0x0040;
#endif
