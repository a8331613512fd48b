// Reading a boot image back: the file read piece by piece, the walk from
// entry to entry, and the checks every command relies on before it trusts an
// image.
//
// The image is never trusted: every size is checked against the bytes that
// remain before anything is read behind it, the walk stops at the first
// entry that does not fit, and memory stays small and fixed whatever the
// image's size: nothing reads more of it at once than a fixed window.
#pragma once
#include <cstdint>
#include <cstdio>

#include "image/format.h"
#include "image/image_walk.h"

constexpr int STATUS_OK = 0;
constexpr int STATUS_FINDING = 1;
constexpr int STATUS_BAD_INPUT = 2;

struct Image {
    const char* path;
    int fd;                 // a regular file, or a stream copied to a temporary file
    uint64_t size;
    uint8_t header[IMAGE_HEADER_SIZE];  // zeros behind the end of a shorter file
};

// Opens the image; a pipe or a device is first copied to an unlinked
// temporary file, no further than the walk could go. On failure the reason
// is on stderr.
bool image_load(const char* path, Image* image);
void image_unload(Image* image);

// Reads exactly `count` bytes at `offset` of the image; false when they
// cannot be read (the reason is in errno).
bool image_read(const Image* image, uint64_t offset, void* out, size_t count);

// The walk's next step over the image, its record read through the window.
// On WALK_TRUNCATED_DATA *entry describes the record that does not fit.
WalkStep walk_next(const Image* image, ImageWalk* walk, ImageEntry* entry);

// An entry's data, copied piece by piece to a host file at `at`. False when
// the image cannot be read or the file cannot be written (errno tells why).
constexpr size_t IMAGE_PIECE_BYTES = 1 << 16;
bool entry_copy_to(const Image* image, const ImageEntry& entry, int fd, uint64_t at);

// A record's name as NAME.EXT in its stored bytes: trailing spaces dropped
// from both fields, no dot when the extension is blank.
constexpr size_t ENTRY_NAME_TEXT_BYTES = RECORD_NAME_BYTES + 1 + RECORD_EXTENSION_BYTES + 1;
void entry_name(const uint8_t* record, char out[ENTRY_NAME_TEXT_BYTES]);

// Code page 437 bytes as UTF-8, for a terminal, a host file name or JSON.
// Control bytes become their glyphs, so no byte of an image can reach a
// terminal as a control sequence.
constexpr size_t UTF8_BYTES_PER_CHARACTER = 3;
void text_to_utf8(const uint8_t* bytes, size_t count, char* out, size_t out_bytes);
// entry_name in UTF-8.
constexpr size_t ENTRY_NAME_UTF8_BYTES = (ENTRY_NAME_TEXT_BYTES - 1) * UTF8_BYTES_PER_CHARACTER + 1;
void entry_name_utf8(const uint8_t* record, char out[ENTRY_NAME_UTF8_BYTES]);

// DOS packed date and time fields, unchecked.
struct DosStamp {
    unsigned year, month, day, hour, minute, second;
};
DosStamp dos_stamp(uint16_t date, uint16_t time);

// DOS packed dates and times as text: "2024-05-31" and "06:22:10".
constexpr size_t DATE_TEXT_BYTES = 16;
constexpr size_t TIME_TEXT_BYTES = 16;
void date_text(uint16_t date, char out[DATE_TEXT_BYTES]);
void time_text(uint16_t time, char out[TIME_TEXT_BYTES]);
// Attributes as four letters, R H S A, a dash for each bit that is clear.
constexpr size_t ATTRIBUTE_TEXT_BYTES = 5;
void attribute_text(uint8_t attributes, char out[ATTRIBUTE_TEXT_BYTES]);

// Findings: what is wrong with an image, one line each, "PATH: text".
// Only the first FINDINGS_SHOWN are printed; the rest are counted.
constexpr uint32_t FINDINGS_SHOWN = 100;
struct Findings {
    FILE* out;
    const char* path;
    uint32_t count;
};
void finding(Findings* findings, const char* format, ...) __attribute__((format(printf, 2, 3)));
// Prints how many findings were not shown, if any.
void findings_close(Findings* findings);

struct ImageSummary {
    bool whole;           // the walk reached the exact end
    uint32_t file_count;  // entries walked, each a record a capture could make
    uint64_t data_bytes;  // their sizes added up
};

// Every check that needs nothing but the image: the length, the header's
// jump, signature and type byte, the walk to the exact end, and each record
// as the writer makes it (no directory or volume bit, reserved bytes zero, a
// name DOS could report, no name twice). The walk stops at the first record
// no capture makes, and after as many records as a root can hold: behind
// them the image cannot be a capture, and a huge file is not read on.
void image_check(const Image* image, Findings* findings, ImageSummary* summary);

// For list, extract and restore: loads the image and checks it; a broken
// image is refused with its findings on stderr. False: status 2, reason
// shown.
bool image_open_checked(const char* path, Image* image, ImageSummary* summary);
