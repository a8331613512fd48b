// The root directory capture: per file a progress line, a record and its bytes.
#pragma once
#include <cstdint>

#include "image/file_record.h"
#include "platform/files.h"
#include "platform/search.h"

constexpr uint16_t CAPTURE_LINE_SIZE = 80;
constexpr char ROOT_PATTERN[] = "A:\\*.*";     // A: becomes the run's source drive
constexpr uint16_t PATH_NAME_START = 3;      // after "A:\"
constexpr const char* PROGRESS_TAIL = "            \r";

// The one line of text the capture composes in: the search pattern, then
// each file's path (shown and opened), then the closing report.
extern char capture_line[CAPTURE_LINE_SIZE];

struct CaptureTally {
    uint32_t file_count = 0;     // 32 bits: FAT16 and FAT32 roots hold more than 255
    uint64_t bytes_copied = 0;   // the image's length: past 4 GiB with a FAT32 file of 4 GiB - 1
};

// Walks the root directory of drive; returns only on success.
CaptureTally capture_root_files(uint8_t drive);
// Reads n bytes of the open source file to the staging cursor; returns only on success.
void read_chunk(FileHandle source, uint16_t n);
[[noreturn]] void report_read_error();
