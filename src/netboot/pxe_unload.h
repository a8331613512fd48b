// The network ROM taken out of the way before the diskette boots: its card
// stopped, its stack and driver unloaded, its base memory given back.
#pragma once
#include <cstdint>

// How far the ROM's network stack and its driver left memory.
enum UnloadStep : uint8_t {
    UNLOAD_DONE = 0,
    UNLOAD_CARD_NOT_STOPPED,  // the card still runs: nothing else was tried
    UNLOAD_STACK_KEPT,        // the card is stopped, the stack stays loaded
    UNLOAD_DRIVER_KEPT,       // the stack is gone, its driver stays loaded
};
enum RomMemory : uint8_t {
    ROM_MEMORY_NONE = 0,   // the ROM named no base memory of its own
    ROM_MEMORY_GIVEN_BACK,
    ROM_MEMORY_KEPT,       // the ROM did not unload: its memory stays taken
    ROM_MEMORY_APART,      // not just at the top of base memory: it stays taken
};
struct PxeUnload {
    UnloadStep step;
    uint16_t status;      // the failed call's, for a step other than UNLOAD_DONE
    RomMemory memory;
    uint16_t base_kib;    // the BIOS's count of base memory afterwards
};

// Shuts the card down, masks its interrupt at the PIC, unloads the stack
// and its driver, each call checked and the next made only when it
// succeeded; then gives the base memory the ROM held back to the BIOS's
// count when it lies just at the top of base memory, in one piece.
void pxe_unload(PxeUnload* out);
