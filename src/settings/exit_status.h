// Every exit status of qvtboot, with the texts that go with it: the screen's
// messages, and on a host the line of --help and the reason standard error
// gives when nothing more precise was recorded. The help text and those
// reasons are both made from EXIT_STATUS_TEXTS below.
#pragma once
#include <cstdint>

enum ExitStatus : uint8_t {
    EXIT_GO_ON = 0,           // returned by a step: the run goes on
    EXIT_COMPLETED = 0,       // the image is complete
    EXIT_USAGE = 1,           // no argument at all, or no source drive
    EXIT_INVALID_OPTION = 2,
    EXIT_CANNOT_CREATE = 3,   // the image exists (no /R), or creation failed
    EXIT_OUT_OF_MEMORY = 4,
    EXIT_READ_ERROR = 5,      // boot sector or a source file
    EXIT_DISK_FULL = 6,
    EXIT_WRITE_ERROR = 7,
    EXIT_ESCAPE = 255,
};

// One status as a host tells it. `meaning` is its entry in --help;
// `reason` begins the line on standard error of a run that ended with it
// and recorded nothing more precise (null: the line is not written, as for
// a completed run and for the user's own stop).
struct ExitStatusText {
    uint8_t status;
    const char* meaning;
    const char* reason;
};

constexpr ExitStatusText EXIT_STATUS_TEXTS[] = {
    {EXIT_COMPLETED, "done", nullptr},
    {EXIT_USAGE, "usage or no drive", "no source drive given (qvtboot --help shows the usage)"},
    {EXIT_INVALID_OPTION, "invalid option", "invalid option"},
    {EXIT_CANNOT_CREATE, "image exists or cannot be created", "cannot create the image"},
    {EXIT_OUT_OF_MEMORY, "out of memory", "out of memory"},
    {EXIT_READ_ERROR, "source unreadable or not bootable",
     "no bootable diskette: the boot sector lacks 55 AA or its short jump"},
    {EXIT_DISK_FULL, "disk full", "cannot write"},
    {EXIT_WRITE_ERROR, "write error", "cannot write"},
    {EXIT_ESCAPE, "stopped by ESC or Ctrl-C", nullptr},
};

// The table's entry for `status`, or null for a status it does not hold.
constexpr const ExitStatusText* exit_status_text(uint8_t status) {
    for (const ExitStatusText& entry : EXIT_STATUS_TEXTS) {
        if (entry.status == status) return &entry;
    }
    return nullptr;
}

// Texts in code page 437; 0xFF and the byte after it set the colour.
constexpr const char* MESSAGE_NO_DRIVE =
    "Please, specify a drive (QVTBOOT [Enter] lists options)\r\n";
constexpr const char* MESSAGE_INVALID_OPTION_BEFORE = "Invalid option: \"";
constexpr const char* MESSAGE_INVALID_OPTION_AFTER = "\"\r\n";
constexpr const char* MESSAGE_EXISTS_AFTER = " already exists (use /R to overwrite)\r\n";
constexpr const char* MESSAGE_CANNOT_CREATE_BEFORE = "Can't create ";
constexpr const char* MESSAGE_CANNOT_CREATE_AFTER = "\r\n";
constexpr const char* MESSAGE_OUT_OF_MEMORY = "Out of memory (at least 66K needed)\r\n";
constexpr const char* MESSAGE_BOOT_SECTOR_ERROR = "\r\nError reading boot sector";
constexpr const char* MESSAGE_DISKETTE_ERROR = "\r\nError reading diskette";
constexpr const char* MESSAGE_DISK_FULL = "\r\nOut of disk space";
constexpr const char* MESSAGE_WRITE_ERROR = "\r\nError writing boot file";
constexpr const char* MESSAGE_ESCAPE = "\r\n\xff\x0cInterrupted by ESC";
