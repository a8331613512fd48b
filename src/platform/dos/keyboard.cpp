// The keyboard queue (INT 16h).
#include "platform/keyboard.h"

#include "platform/dos/dos.h"

// Function 01h only peeks: the key stays queued for bios_read_key, which waits if there is none.
bool bios_key_waiting() {
    Registers r{};
    r.ax = 0x0100;
    int16_call(&r);
    return (r.flags & FLAG_ZERO) == 0;
}

uint16_t bios_read_key() {
    Registers r{};
    r.ax = 0x0000;
    int16_call(&r);
    return r.ax;
}
