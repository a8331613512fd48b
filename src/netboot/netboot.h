// What the boot program's parts share: the calls into the BIOS and the ROM
// (entry.S) and the program's memory model.
//
// Memory model: CS = DS = ES = SS = 0, so a near pointer is the physical
// address of what it points to, always below 10000h; anything above is
// reached through a segment register (the BIOS data area, the screen) or
// through INT 15h 87h (extended memory).
#pragma once
#include <cstdint>

#include "realmode/far_memory.h"
#include "realmode/registers.h"

constexpr uint32_t KIB = 1024;
constexpr uint32_t MIB = 1024 * 1024;

// entry.S
extern "C" void int10_call(Registers* r);
extern "C" void int15_call(Registers* r);
extern "C" uint16_t pxe_api(uint16_t opcode, void* block);
extern "C" bool extended_move(uint32_t to, uint32_t from, uint32_t bytes);
extern "C" [[noreturn]] void start_diskette(uint16_t resident_segment);
extern "C" uint32_t pxe_bang_pointer;  // offset, segment: as the ROM gave them
extern "C" uint32_t pxe_plus_pointer;
extern "C" uint32_t pxe_entry;         // the entry pxe_api calls
extern "C" uint8_t pxe_entry_is_bang;

inline uint32_t physical(const void* pointer) {
    return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(pointer));
}
inline uint16_t far_segment(uint32_t far_pointer) {
    return static_cast<uint16_t>(far_pointer >> 16);
}
inline uint16_t far_offset(uint32_t far_pointer) {
    return static_cast<uint16_t>(far_pointer);
}

inline uint8_t port_in(uint16_t port) {
    uint8_t value;
    asm volatile("inb %1, %0" : "=a"(value) : "Nd"(port));
    return value;
}
inline void port_out(uint16_t port, uint8_t value) {
    asm volatile("outb %0, %1" : : "a"(value), "Nd"(port));
}

// The BIOS data area's count of base memory in KiB (INT 12h's answer): a
// program that keeps memory at the top of base memory lowers it.
constexpr uint16_t BIOS_BASE_KIB = 0x413;

// Loads and stores in the first 64 KiB through segment 0, where the vector
// table and the BIOS data area lie.
inline uint16_t low_word(uint16_t address) {
    return *reinterpret_cast<volatile uint16_t*>(static_cast<uintptr_t>(address));
}
inline void set_low_word(uint16_t address, uint16_t value) {
    *reinterpret_cast<volatile uint16_t*>(static_cast<uintptr_t>(address)) = value;
}
inline uint32_t low_long(uint16_t address) {
    return *reinterpret_cast<volatile uint32_t*>(static_cast<uintptr_t>(address));
}
inline void set_low_long(uint16_t address, uint32_t value) {
    *reinterpret_cast<volatile uint32_t*>(static_cast<uintptr_t>(address)) = value;
}
