// Break and critical-error handling: INT 21h 3301h and the vectors 23h and
// 24h, written straight into the vector table. DOS puts both vectors back
// from the PSP when the program ends.
#include "platform/interrupts.h"

#include "platform/dos/dos.h"

namespace {

constexpr uint16_t VECTOR_TABLE_SEGMENT = 0x0000;
constexpr uint8_t BREAK_VECTOR = 0x23;
constexpr uint8_t CRITICAL_ERROR_VECTOR = 0x24;

void set_vector(uint8_t vector, void (*handler)()) {
    // A vector is offset, then segment; the handlers lie in the program's
    // code segment, which is its data segment.
    const uint16_t entry[2] = {static_cast<uint16_t>(reinterpret_cast<uintptr_t>(handler)), program_segment};
    const FarAddress from = far_address(entry);
    far_copy(VECTOR_TABLE_SEGMENT, static_cast<uint16_t>(vector * 4), from.segment, from.offset, sizeof entry);
}

}  // namespace

void dos_set_break_check(bool on) {
    Registers r{};
    r.ax = 0x3301;
    r.dx = on ? 1 : 0;
    int21_call(&r);
}

void disable_interrupts() {
    asm volatile("cli" ::: "memory");
}

void enable_interrupts() {
    asm volatile("sti" ::: "memory");
}

void install_break_handler() {
    set_vector(BREAK_VECTOR, break_handler);
}

void install_critical_error_handler() {
    set_vector(CRITICAL_ERROR_VECTOR, critical_error_handler);
}
