// Runs qvtimage and qvtboot as a user would, and builds the diskettes and
// images the tests read.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "support/process.h"

using ToolResult = ProcessResult;
ToolResult qvtimage(const std::vector<std::string>& arguments);
// qvtboot A: <image> /B with A: the diskette; a test failure unless it made the image.
void capture(const std::string& diskette, const std::string& image);
// True when QEMU and syslinux are there to make and boot a SYSLINUX diskette.
bool can_boot_syslinux();
// A 1.44 MB SYSLINUX diskette whose loader speaks on the serial line and
// prompts, captured into `image`.
void capture_syslinux(const std::string& diskette, const std::string& image);
// Boots `diskette` in QEMU and gives what its loader wrote on the serial line
// up to its prompt ("boot:"), or all it wrote in 30 seconds.
std::string boot_to_prompt(const std::string& diskette);

// A file on a diskette with a fixed date and time (mcopy -m of a host file
// dated so), then its attributes ({"+h", "+s"}).
struct SampleFile {
    std::string dos_name;
    std::string contents;
    std::string stamp;  // touch -d form, "1994-05-31 06:22:10"
    std::vector<std::string> attributes;
};
void add_dated_file(const std::string& diskette, const SampleFile& file);

// An image made by hand, for what no diskette gives: a header from a
// 512-byte sector and a type byte, then records and data.
struct HandRecord {
    std::string name11;  // 11 bytes, space-filled
    uint8_t attributes = 0x20;
    uint16_t time = 0;
    uint16_t date = 0x0021;
    std::string data;
};
std::string hand_image(const std::string& sector, uint8_t type, const std::vector<HandRecord>& records);
// A sector that passes the acceptance test: short jump, 55 AA, and a 1.44 MB
// FAT12 parameter block.
std::string floppy_sector();

// A JSON text read back by Python's own parser, strictly as UTF-8: it is
// written to `path`, and `script` runs with the document as `d` and prints
// what the test compares. Status 127 where python3 is not installed.
ToolResult parse_json(const std::string& json, const std::string& path, const std::string& script);

// Whether `part` stands in `text`; the lines of a text, without their line feeds.
bool contains(const std::string& text, const std::string& part);
std::vector<std::string> lines_of(const std::string& text);

// A 32-bit or 16-bit little-endian field of a byte string.
uint32_t le32(const std::string& bytes, size_t at);
uint16_t le16(const std::string& bytes, size_t at);
void put_le16(std::string* bytes, size_t at, uint16_t value);
