// The ESC poll and the fatal stop.
#include "image/writer/stop.h"

#include "console/console.h"
#include "image/writer/image_file.h"
#include "platform/keyboard.h"
#include "platform/process.h"
#include "settings/exit_status.h"

void poll_escape() {
    // Empties the queue up to the first ESC; only the whole key 0x011B stops.
    while (bios_key_waiting()) {
        if (bios_read_key() == KEY_ESCAPE) {
            console_write(MESSAGE_ESCAPE);
            fatal_stop(EXIT_ESCAPE);
        }
    }
}

void fatal_stop(uint8_t status) {
    // The caller has shown its message; no partial image may stay behind.
    dos_close(image_file.handle);
    dos_delete(image_file.path);
    set_cursor_shape(CURSOR_NORMAL);
    dos_exit(status);
}
