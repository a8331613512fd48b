// Process end (INT 21h 4Ch): DOS closes the handles and frees the memory.
#include "platform/process.h"

#include "platform/dos/dos.h"

void dos_exit(uint8_t status) {
    Registers r{};
    r.ax = static_cast<uint16_t>(0x4C00 | status);
    int21_call(&r);
    for (;;) {
    }
}
