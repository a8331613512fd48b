// DOS text as a host shows it: a record's name, its packed date and time,
// its attributes, code page 437 in UTF-8, and what a line shows of bytes
// that a terminal would take as controls.
#pragma once
#include <cstddef>
#include <cstdint>

#include "image/format.h"
#include "text/cp437.h"
#include "text/utf8.h"

// A record's name as NAME.EXT in its stored bytes: trailing spaces dropped
// from both fields, no dot when the extension is blank.
constexpr size_t ENTRY_NAME_TEXT_BYTES = RECORD_NAME_BYTES + 1 + RECORD_EXTENSION_BYTES + 1;
void entry_name(const uint8_t* record, char out[ENTRY_NAME_TEXT_BYTES]);

// Code page 437 bytes as UTF-8, for a terminal, a host file name or JSON.
// Control bytes become their glyphs, so no byte of an image can reach a
// terminal as a control sequence.
constexpr size_t UTF8_BYTES_PER_CHARACTER = 3;
void text_to_utf8(const uint8_t* bytes, size_t count, char* out, size_t out_bytes);
// The inverse: UTF-8 text as code page 437 bytes, at most `out_bytes` of
// them, zero-terminated behind them. False when the text is not well-formed
// UTF-8, holds a character that code page 437 has no glyph for, or does not
// fit.
bool utf8_to_text(const char* utf8, size_t length, uint8_t* out, size_t out_bytes, size_t* count);
// entry_name in UTF-8.
constexpr size_t ENTRY_NAME_UTF8_BYTES = (ENTRY_NAME_TEXT_BYTES - 1) * UTF8_BYTES_PER_CHARACTER + 1;
void entry_name_utf8(const uint8_t* record, char out[ENTRY_NAME_UTF8_BYTES]);

// DOS packed date and time fields, unchecked.
struct DosStamp {
    unsigned year, month, day, hour, minute, second;
};
DosStamp dos_stamp(uint16_t date, uint16_t time);
// The inverse: false when a field does not fit its bits (years 1980 to 2107,
// months and days to 15 and 31, hours to 31, minutes to 63) or the seconds
// are odd, which the packed time cannot keep. The fields need not make a
// real date: a directory may hold any bits, and they are kept as they are.
bool dos_pack_stamp(const DosStamp& stamp, uint16_t* date, uint16_t* time);

// DOS packed dates and times as text: "2024-05-31" and "06:22:10".
constexpr size_t DATE_TEXT_BYTES = 16;
constexpr size_t TIME_TEXT_BYTES = 16;
void date_text(uint16_t date, char out[DATE_TEXT_BYTES]);
void time_text(uint16_t time, char out[TIME_TEXT_BYTES]);
// Attributes as four letters, R H S A, a dash for each bit that is clear.
constexpr size_t ATTRIBUTE_TEXT_BYTES = 5;
void attribute_text(uint8_t attributes, char out[ATTRIBUTE_TEXT_BYTES]);


// What a line shows for the text at `p`: a well-formed UTF-8 character as it
// stands, but a control byte (C0, DEL, a C1 control) or any byte outside
// well-formed UTF-8 as its code page 437 glyph, as qvtboot's screen shows
// it, so that no path reaches a terminal as an escape sequence or a line
// break of its own. Writes the bytes to show to `out`, their count to
// *shown_length, and returns how many bytes of `p` they stand for.
constexpr size_t SHOWN_CHARACTER_MAX = 4;  // the longest UTF-8 sequence
static_assert(CP437_UTF8_MAX <= SHOWN_CHARACTER_MAX);
size_t show_character(const unsigned char* p, char out[SHOWN_CHARACTER_MAX], size_t* shown_length);
