/*
 * Gives each drive letter one record that lasts for the run. source_drive fills the record on
 * first use with whatever source_drive_open returns, and later calls get the same record, so
 * absolute reads and the reasons for failures go through one open. source_drives_release closes
 * the opened records and clears their flags, after which the next use opens the source anew.
 */
#include "platform/hosted/source_drives.h"

#include <cerrno>

#include "platform/disk.h"
#include "platform/files.h"
#include "platform/hosted/failure_line.h"

namespace {

constexpr char DRIVE_VARIABLE_PREFIX[] = "QVTBOOT_DRIVE_";
// sizeof counts the prefix's 14 characters and its zero; one more for the letter makes 16.
static_assert(sizeof DRIVE_VARIABLE_PREFIX + 1 == DRIVE_VARIABLE_BYTES, "the prefix, the letter, a zero");

// A drive as the run holds it: the open is made once, and its outcome holds
// for the run.
struct SourceDrive {
    bool opened;
    Drive drive;
};
SourceDrive drives[DRIVE_COUNT];

}  // namespace

void source_drive_variable(uint8_t drive, char name[DRIVE_VARIABLE_BYTES]) {
    size_t length = 0;
    for (const char* p = DRIVE_VARIABLE_PREFIX; *p != '\0'; ++p) {
        name[length++] = *p;
    }
    name[length++] = static_cast<char>('A' + drive);
    name[length] = '\0';
}

Drive* source_drive(uint8_t drive) {
    if (drive >= DRIVE_COUNT) {
        return nullptr;
    }
    SourceDrive* record = &drives[drive];
    if (!record->opened) {
        // Set whatever the open gives: a source that failed to open is not tried again before
        // source_drives_release.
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

const char* source_drive_reason(uint8_t drive, uint16_t dos_error) {
    // A read fault is a read of the source that failed; its drive keeps why.
    const Drive* record = source_drive(drive);
    // The error number kept by the drive is more exact than the DOS code; without one, a read
    // fault is reported as EIO.
    if (dos_error == DOS_ERROR_READ_FAULT && record != nullptr && drive_read_error(record) != 0) {
        return host_errno_reason(drive_read_error(record));
    }
    if (dos_error == DOS_ERROR_READ_FAULT) return host_errno_reason(EIO);
    if (dos_error == DOS_ERROR_GENERAL_FAILURE) return "it holds no FAT file system";
    return "its file system is damaged";
}

bool dos_absolute_read(uint8_t drive, uint16_t count, uint32_t first, void* buffer) {
    const Drive* record = source_drive(drive);
    if (record == nullptr) {
        diagnose_not_a_drive(drive);
        return false;
    }
    const int error = drive_read_sectors(record, first, count, buffer);
    if (error == 0) return true;
    diagnose_drive(drive, first == 0 ? "cannot read the boot sector" : "cannot read", nullptr, host_errno_reason(error));
    return false;
}
