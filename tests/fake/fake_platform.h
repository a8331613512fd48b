// The test platform: every DOS and BIOS service of src/platform in memory,
// recording what the core asked for and failing calls on demand.
#pragma once
#include <csetjmp>
#include <cstdint>
#include <deque>
#include <map>
#include <string>
#include <vector>

#include "bytes/sector.h"

struct FakeSourceFile {
    std::string name;              // NAME.EXT, as a search reports it
    uint8_t attributes = 0x20;
    uint16_t time = 0;
    uint16_t date = 0;
    std::vector<uint8_t> data;
    int64_t reported_size = -1;    // the size the search reports; -1: data's size
    bool open_fails = false;
};

struct FakeDrive {
    bool readable = true;
    std::vector<uint8_t> sector = std::vector<uint8_t>(SECTOR_BYTES);
    std::vector<FakeSourceFile> files;
};

struct FakeHostFile {
    std::vector<uint8_t> data;
    uint8_t attributes = 0x20;
};

struct FakePlatform {
    // Memory: the largest free block, in paragraphs.
    uint16_t free_paragraphs = 40960;
    std::vector<uint8_t> memory;
    uint32_t allocations = 0;

    // Source drives by number (0 = A:).
    std::map<uint8_t, FakeDrive> drives;
    int noted_drive = -1;             // the drive the run said it reads, before its image
    uint16_t search_error = 0x15;     // the DOS code a failed search answers with (drive not ready)
    uint16_t search_end = 0x12;       // the code the end of the directory answers with (no more files)
    std::vector<uint16_t> reads;      // count asked of each source read

    // Host files by path; the image's pieces as they were written.
    std::map<std::string, FakeHostFile> files;
    std::vector<std::string> directories;  // host paths that name a directory
    std::string printed;                   // standard output beside the screen
    int refused_argument = -1;
    std::vector<uint16_t> pieces;
    uint64_t disk_space = UINT64_MAX; // bytes the disk takes in all
    int write_error_at_piece = 0;     // 1-based; 0: none
    bool commit_fails = false;
    uint16_t commit_error = 0;        // a DOS code the commit answers with; 0: none
    bool close_fails = false;
    uint16_t close_error = 0;         // a DOS code the image's close answers with; 0: none
    bool create_fails = false;
    uint16_t create_error = 0;        // nonzero: both creates fail with this DOS code

    // Keyboard: keys waiting now, and keys that arrive after a given piece.
    std::deque<uint16_t> keys;
    std::map<size_t, std::vector<uint16_t>> keys_after_piece;
    uint32_t keys_read = 0;

    // Page 0 and the BIOS data area.
    uint16_t crt_port = 0x3D4;
    uint16_t regen_bytes = 4096;
    uint16_t columns = 80;
    uint8_t rows_minus_one = 24;
    std::vector<uint8_t> page;
    uint8_t cursor_row = 0;
    uint8_t cursor_column = 0;
    std::vector<uint16_t> shapes;
    std::vector<uint8_t> modes_set;
    bool stored_outside = false;
    uint32_t scrolls = 0;

    // Everything the core asked for, in order ("write 513", "open A:\IO.SYS", ...).
    std::vector<std::string> log;

    // Faults: the fail_call-th fallible call fails, and with `persistent`
    // every fallible call after it too.
    uint64_t fallible_calls = 0;
    uint64_t fail_call = 0;
    bool persistent = false;
    std::vector<std::string> fallible;  // the log entry of each fallible call, in order
    std::vector<std::string> faults;    // the log entries of the calls that were failed

    // The end of the process.
    int exit_status = -1;
    std::jmp_buf exit_jump;
};

extern FakePlatform fake;

// A fresh platform: an 80 x 25 colour page, 640 KiB free, no drives.
void fake_reset();
// Sizes page 0 for the current geometry, spaces in attribute 0x07.
void fake_clear_page();
// Calls f, which may end the process through dos_exit, and gives the exit
// status, or -1 when f returned. Locals of f's frames are not destroyed on a
// stop, so keep them trivial.
template <typename F>
int fake_call(F&& f) {
    fake.exit_status = -1;
    if (setjmp(fake.exit_jump) == 0) {
        f();
        return -1;
    }
    return fake.exit_status;
}

// Runs one capture with these arguments after argument 0 and gives its exit status.
int fake_run(const std::vector<std::string>& arguments,
             const std::vector<std::string>& environment = {},
             const std::string& program = "/opt/qvt/qvtboot");

// What page 0 shows: a row's characters (trailing spaces kept), a cell's attribute.
std::string fake_row(int row);
std::string fake_row_trimmed(int row);
uint8_t fake_attribute(int row, int column);

// A boot sector that every test of the header accepts: DOS 4 FAT12.
std::vector<uint8_t> fake_extended_sector();
// Drive A: with that sector and the given files.
FakeDrive& fake_drive_a(const std::vector<FakeSourceFile>& files = {});
std::vector<uint8_t> fake_bytes(size_t count, uint8_t seed = 1);

// Direct calls into the core: a fresh platform and the default run settings
// (each other record of the core starts afresh in its own setup call:
// acquire_buffer, create_image, console_setup, capture_root_files).
void fake_core_reset();

// One entry of an image, as a reader walks it.
struct FakeImageEntry {
    std::string name;     // the 11 bytes of name and extension
    uint8_t attributes = 0;
    std::vector<uint8_t> record;  // all 32 bytes
    std::vector<uint8_t> data;
};
// Walks an image from its header to its end; false unless the last entry
// ends exactly at the end of the file. Written apart from the format's own
// walk (image/image_walk.h), whose tests check it against this one.
bool fake_walk_image(const std::vector<uint8_t>& image, std::vector<FakeImageEntry>* entries);
// The 11 record bytes a name gets: "IO.SYS" -> "IO      SYS".
std::string fake_record_name(const std::string& name);
