// Every exit status of qvtboot, with the message that goes with it.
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
