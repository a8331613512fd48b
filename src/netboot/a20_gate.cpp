#include "netboot/a20_gate.h"

#include "netboot/netboot.h"

namespace {

constexpr uint16_t WRAP_SEGMENT = 0xFFFF;  // FFFF:x+10h is x, with the gate off
constexpr uint16_t WRAP_OFFSET = 0x10;
constexpr uint16_t A20_OFF = 0x2400;       // INT 15h
constexpr uint16_t A20_ON = 0x2401;
constexpr uint16_t FAST_GATE_PORT = 0x92;
constexpr uint8_t FAST_GATE_A20 = 0x02;
constexpr uint8_t FAST_GATE_RESET = 0x01;  // never written as 1
constexpr int TRIES = 2;

bool was_on;

// Two values written below 64 KiB (on the stack), each read back through
// FFFF:x+10h: the gate is off when the read sees them both.
bool gate_on() {
    volatile uint16_t probe = 0;
    const uint16_t at = static_cast<uint16_t>(physical(const_cast<uint16_t*>(&probe)) + WRAP_OFFSET);
    for (int i = 0; i < TRIES; ++i) {
        probe = static_cast<uint16_t>(0x5AA5 ^ (i * 0xFFFF));
        const uint16_t seen = static_cast<uint16_t>(far_byte(WRAP_SEGMENT, at) | far_byte(WRAP_SEGMENT, at + 1) << 8);
        if (seen != probe) {
            return true;
        }
    }
    return false;
}

}  // namespace

void a20_remember() {
    was_on = gate_on();
}

void a20_restore() {
    if (gate_on() == was_on) {
        return;
    }
    Registers r{};
    r.ax = was_on ? A20_ON : A20_OFF;
    int15_call(&r);
    if (gate_on() == was_on) {
        return;
    }
    const uint8_t gate = static_cast<uint8_t>(port_in(FAST_GATE_PORT) & ~FAST_GATE_RESET);
    port_out(FAST_GATE_PORT, static_cast<uint8_t>(was_on ? gate | FAST_GATE_A20 : gate & ~FAST_GATE_A20));
}
