/*
 * Converts between the raw fields of a DOS directory record and readable text. Names go from
 * space-padded bytes through code page 437 to UTF-8, and utf8_to_text takes text back to single
 * bytes. dos_stamp unpacks the 16-bit date and time, dos_pack_stamp reverses it, and the date and
 * time texts build on dos_stamp. Results go into the caller's buffers or return values, with no
 * heap use or shared state.
 */
#include "dos_text.h"

#include <cstdio>
#include <cstring>

#include "image/format.h"
#include "platform/files.h"

namespace {

// Date and time fields of the DOS packed forms.
constexpr uint16_t DOS_YEAR_BASE = 1980;
// A date holds seven bits of year, four of month and five of day, from the top down; a time holds
// five bits of hour, six of minute and five of half seconds.
constexpr int DATE_YEAR_SHIFT = 9;
constexpr int DATE_MONTH_SHIFT = 5;
constexpr uint16_t DATE_MONTH_MASK = 0x0F;
constexpr uint16_t DATE_DAY_MASK = 0x1F;
constexpr int TIME_HOUR_SHIFT = 11;
constexpr int TIME_MINUTE_SHIFT = 5;
constexpr uint16_t TIME_MINUTE_MASK = 0x3F;
constexpr uint16_t TIME_SECONDS_MASK = 0x1F;  // seconds / 2
constexpr uint16_t DATE_YEAR_MASK = 0x7F;
constexpr uint16_t TIME_HOUR_MASK = 0x1F;

constexpr unsigned char DELETE = 0x7F;
constexpr unsigned char C1_LEAD = 0xC2;       // U+0080 to U+00BF
constexpr unsigned char C1_LAST_BYTE = 0x9F;  // ... of which U+0080 to U+009F are controls

// True for bytes to be drawn as a code page 437 glyph instead of copied: malformed UTF-8 (length
// 0), control characters and DEL. C2 85 is a C1 control and counts; C2 A9 is a printable sign and
// does not.
bool shown_as_glyph(const unsigned char* p, size_t length) {
    return length == 0 || p[0] < ' ' || p[0] == DELETE || (p[0] == C1_LEAD && p[1] <= C1_LAST_BYTE);
}

}  // namespace

// Only trailing spaces are padding, so "A B" keeps its inner space. The dot appears only with an
// extension: README with a blank extension stays README.
void entry_name(const uint8_t* record, char out[ENTRY_NAME_TEXT_BYTES]) {
    size_t base = RECORD_NAME_BYTES;
    while (base > 0 && record[RECORD_NAME + base - 1] == ' ') {
        base--;
    }
    size_t extension = RECORD_EXTENSION_BYTES;
    while (extension > 0 && record[RECORD_EXTENSION + extension - 1] == ' ') {
        extension--;
    }
    size_t length = 0;
    memcpy(out, record + RECORD_NAME, base);
    length += base;
    if (extension > 0) {
        out[length++] = '.';
        memcpy(out + length, record + RECORD_EXTENSION, extension);
        length += extension;
    }
    out[length] = '\0';
}

void text_to_utf8(const uint8_t* bytes, size_t count, char* out, size_t out_bytes) {
    size_t length = 0;
    for (size_t i = 0; i < count; ++i) {
        char glyph[CP437_UTF8_MAX];
        const uint8_t glyph_length = cp437_to_utf8(bytes[i], glyph);
        // Stops before a glyph that would not fit whole together with the terminator, so the
        // output never ends in half a sequence. With out_bytes 4, one three-byte glyph fits and a
        // second is dropped without notice.
        if (length + glyph_length + 1 > out_bytes) {
            break;
        }
        memcpy(out + length, glyph, glyph_length);
        length += glyph_length;
    }
    out[length] = '\0';
}

// Strict where text_to_utf8 cuts: one character that is malformed, has no code page 437 byte or
// finds no room fails the whole text. On failure out may be partly written and unterminated, and
// count is not set.
bool utf8_to_text(const char* utf8, size_t length, uint8_t* out, size_t out_bytes, size_t* count) {
    const unsigned char* p = reinterpret_cast<const unsigned char*>(utf8);
    size_t at = 0;
    size_t n = 0;
    while (at < length) {
        // A sequence must lie inside the text: its bytes are checked one by
        // one only as far as the text has them.
        unsigned char sequence[4] = {p[at], 0, 0, 0};
        for (size_t i = 1; i < sizeof sequence && at + i < length; ++i) {
            sequence[i] = p[at + i];
        }
        const size_t sequence_length = utf8_sequence_length(sequence);
        // The test on n keeps one byte for the terminator: an out_bytes of 13 admits 12
        // characters.
        if (sequence_length == 0 || sequence_length > length - at || sequence_length == 4 || n + 1 >= out_bytes) {
            return false;  // four bytes: past the Basic Multilingual Plane, where no glyph lies
        }
        // The lead byte gives the top bits and each later byte adds six: E2 96 80 goes 0x2, 0x96,
        // 0x2580. Three bytes give at most 16 bits, so the cast below loses nothing.
        uint32_t code = sequence_length == 1 ? sequence[0]
                        : sequence_length == 2 ? sequence[0] & 0x1Fu
                                               : sequence[0] & 0x0Fu;
        for (size_t i = 1; i < sequence_length; ++i) {
            code = (code << 6) | (sequence[i] & 0x3Fu);
        }
        if (!cp437_from_code_point(static_cast<uint16_t>(code), &out[n])) {
            return false;
        }
        n++;
        at += sequence_length;
    }
    out[n] = 0;
    *count = n;
    return true;
}

void entry_name_utf8(const uint8_t* record, char out[ENTRY_NAME_UTF8_BYTES]) {
    char name[ENTRY_NAME_TEXT_BYTES];
    entry_name(record, name);
    text_to_utf8(reinterpret_cast<const uint8_t*>(name), strlen(name), out, ENTRY_NAME_UTF8_BYTES);
}

// Splits fields without checking the calendar, so month 0 or second 62 can come out. Date 0x58A5
// gives 2024-05-05 and time 0x6CB5 gives 13:37:42, from a stored 21 half seconds.
DosStamp dos_stamp(uint16_t date, uint16_t time) {
    DosStamp stamp;
    stamp.year = DOS_YEAR_BASE + (date >> DATE_YEAR_SHIFT);
    stamp.month = (date >> DATE_MONTH_SHIFT) & DATE_MONTH_MASK;
    stamp.day = date & DATE_DAY_MASK;
    stamp.hour = time >> TIME_HOUR_SHIFT;
    stamp.minute = (time >> TIME_MINUTE_SHIFT) & TIME_MINUTE_MASK;
    stamp.second = (time & TIME_SECONDS_MASK) * 2u;
    return stamp;
}

// Accepts what the bit fields can hold, not what a calendar allows: years 1980 to 2107, months 0
// to 15. Odd seconds are refused rather than rounded, so a packed stamp unpacks to the same
// values.
bool dos_pack_stamp(const DosStamp& stamp, uint16_t* date, uint16_t* time) {
    if (stamp.year < DOS_YEAR_BASE || stamp.year - DOS_YEAR_BASE > DATE_YEAR_MASK || stamp.month > DATE_MONTH_MASK ||
        stamp.day > DATE_DAY_MASK || stamp.hour > TIME_HOUR_MASK || stamp.minute > TIME_MINUTE_MASK ||
        stamp.second % 2 != 0 || stamp.second / 2 > TIME_SECONDS_MASK) {
        return false;
    }
    *date = static_cast<uint16_t>(((stamp.year - DOS_YEAR_BASE) << DATE_YEAR_SHIFT) | (stamp.month << DATE_MONTH_SHIFT) |
                                  stamp.day);
    *time = static_cast<uint16_t>((stamp.hour << TIME_HOUR_SHIFT) | (stamp.minute << TIME_MINUTE_SHIFT) |
                                  (stamp.second / 2));
    return true;
}

// A date field of zero prints as 1980-00-00.
void date_text(uint16_t date, char out[DATE_TEXT_BYTES]) {
    const DosStamp stamp = dos_stamp(date, 0);
    snprintf(out, DATE_TEXT_BYTES, "%04u-%02u-%02u", stamp.year, stamp.month, stamp.day);
}

void time_text(uint16_t time, char out[TIME_TEXT_BYTES]) {
    const DosStamp stamp = dos_stamp(0, time);
    snprintf(out, TIME_TEXT_BYTES, "%02u:%02u:%02u", stamp.hour, stamp.minute, stamp.second);
}

// Fixed columns with a dash for each clear bit: read-only plus archive gives R--A. Other attribute
// bits are not shown.
void attribute_text(uint8_t attributes, char out[ATTRIBUTE_TEXT_BYTES]) {
    out[0] = (attributes & ATTRIBUTE_READ_ONLY) ? 'R' : '-';
    out[1] = (attributes & ATTRIBUTE_HIDDEN) ? 'H' : '-';
    out[2] = (attributes & ATTRIBUTE_SYSTEM) ? 'S' : '-';
    out[3] = (attributes & ATTRIBUTE_ARCHIVE) ? 'A' : '-';
    out[4] = '\0';
}

// Returns the bytes consumed from p, while shown_length counts the bytes written to out, which
// gets no terminator. A control or malformed byte consumes just one: for C2 85 the caller next
// meets the lone 85, which is shown as a glyph too.
size_t show_character(const unsigned char* p, char out[SHOWN_CHARACTER_MAX], size_t* shown_length) {
    const size_t length = utf8_sequence_length(p);
    if (shown_as_glyph(p, length)) {
        *shown_length = cp437_to_utf8(*p, out);
        return 1;
    }
    memcpy(out, p, length);
    *shown_length = length;
    return length;
}
