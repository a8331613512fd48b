// The boot sector capture: logical sector 0, read straight into the staging
// buffer where the image header begins, then the boot type byte behind it.
// The checks look at a near copy of the sector, since the buffer is memory
// only the platform may touch.
#include "capture/boot_sector.h"

#include "console/console.h"
#include "image/writer/staging_buffer.h"
#include "image/writer/stop.h"
#include "platform/disk.h"
#include "platform/memory.h"
#include "settings/exit_status.h"
#include "settings/run_settings.h"

void read_boot_sector(uint8_t sector[SECTOR_BYTES]) {
    uint8_t* staged = cursor_address();
    const bool read = dos_absolute_read(run_settings.drive, 1, 0, staged);
    if (read) {
        memory_load(sector, staged, SECTOR_BYTES);
    }
    // The tests run in this order; an unreadable and a refused sector look alike.
    if (!read || !boot_sector_accepted(sector)) {
        console_write(MESSAGE_BOOT_SECTOR_ERROR);
        fatal_stop(EXIT_READ_ERROR);
    }
}

void capture_boot_sector() {
    uint8_t sector[SECTOR_BYTES];
    read_boot_sector(sector);
    if (run_settings.boot_mode == BOOT_MODE_AUTO) {
        run_settings.boot_mode = detect_boot_type(sector);
    }
    console_write(TYPE_LABEL);
    console_write(run_settings.boot_mode == BOOT_EXTENDED ? TYPE_EXTENDED : TYPE_STANDARD);
    memory_store(cursor_address() + HEADER_BOOT_TYPE, &run_settings.boot_mode, 1);
    // Nothing is staged yet, so the room is the whole initial room: 513 bytes fit.
    staging_advance(IMAGE_HEADER_SIZE);
}
