#include "platform/hosted/source_drives.h"

#include "platform/disk.h"

namespace {

// A drive as the run holds it: the open is made once, and its outcome holds
// for the run.
struct SourceDrive {
    bool opened;
    Drive drive;
};
SourceDrive drives[DRIVE_COUNT];

}  // namespace

Drive* source_drive(uint8_t drive) {
    if (drive >= DRIVE_COUNT) {
        return nullptr;
    }
    SourceDrive* record = &drives[drive];
    if (!record->opened) {
        record->opened = true;
        drive_open(&record->drive, source_drive_open(drive));
    }
    return &record->drive;
}

void source_drives_release() {
    for (SourceDrive& record : drives) {
        if (record.opened) {
            drive_close(&record.drive);
            record.opened = false;
        }
    }
}

bool dos_absolute_read(uint8_t drive, uint16_t count, uint32_t first, void* buffer) {
    const Drive* record = source_drive(drive);
    return record != nullptr && drive_read_sectors(record, first, count, buffer);
}
