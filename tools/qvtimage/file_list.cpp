/*
 * Writes the boot type and the file records of an image as lines of text, and parses one such line
 * back into a boot type or a find record. On the way out, callers append each piece at the length
 * the one before returned. On the way in, a line is trimmed and sorted by its first word, and a
 * file's line is then read left to right with one cursor that each step leaves behind what it
 * consumed. A line counts as a fault until its last check has passed, so an early return needs
 * only to fill in the reason. Nothing is kept from one line to the next.
 */
#include "file_list.h"

#include <cstdio>
#include <cstring>

#include "dos_text.h"
#include "image/record_rule.h"
#include "platform/files.h"
#include "text/utf8.h"

namespace {

// Writer and reader share these words, so a change here alters both sides, and lists already
// written with the old words no longer read.
constexpr const char* BOOT_TYPE_KEY = "boot-type";
constexpr const char* STANDARD_WORD = "standard";
constexpr const char* EXTENDED_WORD = "extended";
constexpr char COMMENT = '#';
constexpr char DOT = '.';
constexpr unsigned HEX_BASE = 16;
constexpr unsigned DECIMAL_BASE = 10;
constexpr unsigned MAX_ATTRIBUTES = 0xFF;

bool is_blank(char c) { return c == ' ' || c == '\t'; }

// A cursor over one line.
struct Scan {
    // Moves forward only, up to `end`, which is one past the last character. The text needs no
    // terminating zero, so each read is checked against `end` first.
    const char* at;
    const char* end;
};

void skip_blanks(Scan* scan) {
    while (scan->at < scan->end && is_blank(*scan->at)) {
        scan->at++;
    }
}

// The word at the cursor, up to the next blank.
size_t word_length(const Scan& scan) {
    size_t n = 0;
    while (scan.at + n < scan.end && !is_blank(scan.at[n])) {
        n++;
    }
    return n;
}

bool word_is(const Scan& scan, const char* word) {
    const size_t n = word_length(scan);
    // The lengths are compared first, so "standards" does not pass for "standard" and memcmp stays
    // within the line.
    return n == strlen(word) && memcmp(scan.at, word, n) == 0;
}

int digit_value(char c, unsigned base) {
    unsigned value = 0;
    if (c >= '0' && c <= '9') {
        value = static_cast<unsigned>(c - '0');
    } else if (c >= 'a' && c <= 'f') {
        value = static_cast<unsigned>(c - 'a' + 10);
    } else if (c >= 'A' && c <= 'F') {
        value = static_cast<unsigned>(c - 'A' + 10);
    } else {
        return -1;
    }
    // Letters get their value whatever the base and are refused here: 'a' is 10, a digit in base
    // 16 but -1 in base 10.
    return value < base ? static_cast<int>(value) : -1;
}

// Exactly `digits` digits at the cursor, then `separator` unless it is 0.
bool read_number(Scan* scan, size_t digits, unsigned base, char separator, unsigned* value) {
    *value = 0;
    for (size_t i = 0; i < digits; ++i) {
        const int digit = scan->at < scan->end ? digit_value(*scan->at, base) : -1;
        if (digit < 0) {
            return false;
        }
        *value = *value * base + static_cast<unsigned>(digit);
        scan->at++;
    }
    if (separator == 0) {
        // With no separator, the number must end its word: a day of "310" fails after two digits.
        // The blank itself is left for skip_blanks.
        return scan->at == scan->end || is_blank(*scan->at);
    }
    if (scan->at == scan->end || *scan->at != separator) {
        return false;
    }
    scan->at++;
    return true;
}

bool read_attributes(Scan* scan, unsigned* attributes) {
    // Three characters are the least that can hold "0x" and a digit; testing that first keeps the
    // two reads behind it inside the line.
    if (scan->end - scan->at < 3 || scan->at[0] != '0' || (scan->at[1] != 'x' && scan->at[1] != 'X')) {
        return false;
    }
    scan->at += 2;
    // The word's own length is the digit count asked for, so "0x7" and "0x27" are read and "0x127"
    // is refused.
    const size_t digits = word_length(*scan);
    return (digits == 1 || digits == 2) && read_number(scan, digits, HEX_BASE, 0, attributes) &&
           *attributes <= MAX_ATTRIBUTES;
}

// A listed name for a fault, quoted as every name on standard error is, so
// that its control bytes never reach a terminal; a long one is cut, to
// leave the fault room for what is wrong with it.
constexpr size_t LISTED_NAME_BYTES = 64;
struct ListedName {
    char text[LISTED_NAME_BYTES];
};

// The result is returned by value, so its text lives until the end of the snprintf call that uses
// it.
ListedName listed(const char* text, size_t length) {
    char name[LISTED_NAME_BYTES];
    // At most 63 bytes are kept, which leaves one for the terminating zero.
    const size_t kept = length < sizeof name ? length : sizeof name - 1;
    memcpy(name, text, kept);
    name[kept] = '\0';
    ListedName quoted;
    utf8_quote_name(name, QUOTE_WHEN_NEEDED, quoted.text, sizeof quoted.text);
    return quoted;
}

// The name as code page 437 bytes into the find record's name field, or
// the reason it is no 8.3 name.
bool read_name(const char* text, size_t length, uint8_t* name, ListLine* line) {
    size_t count = 0;
    if (length == 0) {
        snprintf(line->fault, sizeof line->fault, "no file name behind the time");
        return false;
    }
    if (!utf8_to_text(text, length, name, FIND_NAME_BYTES, &count)) {
        snprintf(line->fault, sizeof line->fault,
                 "the name %s is not an 8.3 name in code page 437 characters", listed(text, length).text);
        return false;
    }
    const void* dot = memchr(name, DOT, count);
    // The first dot divides the name: "IO.SYS" has count 6, base 2 and extension 3. Without a dot
    // the base is the whole name.
    const size_t base = dot != nullptr ? static_cast<size_t>(static_cast<const uint8_t*>(dot) - name) : count;
    const size_t extension = dot != nullptr ? count - base - 1 : 0;
    // An extension length of 0 is a fault only when there is a dot, so "IO" passes and "IO." does
    // not.
    if (base == 0 || base > RECORD_NAME_BYTES || (dot != nullptr && (extension == 0 || extension > RECORD_EXTENSION_BYTES))) {
        snprintf(line->fault, sizeof line->fault,
                 "the name %s is not an 8.3 name: 1 to 8 characters, then a dot and 1 to 3 more",
                 listed(text, length).text);
        return false;
    }
    for (size_t i = 0; i < count; ++i) {
        // Skips the dividing dot alone; in a name without one, `base` equals `count` and every
        // byte is checked.
        if (i != base && name_byte_refused(name[i])) {
            snprintf(line->fault, sizeof line->fault, "the name %s holds byte 0x%02X, which no DOS name holds",
                     listed(text, length).text, name[i]);
            return false;
        }
    }
    return true;
}

void read_file_line(Scan* scan, ListLine* line) {
    unsigned attributes = 0;
    if (!read_attributes(scan, &attributes)) {
        snprintf(line->fault, sizeof line->fault,
                 "not a line of the list: the attributes (0x00 to 0xFF), the date, the time and the name, "
                 "or boot-type standard or extended");
        return;
    }
    skip_blanks(scan);
    DosStamp stamp{};
    // The calls run in order and stop at the first failure, each starting where the one before
    // left the cursor: "1994-05-31" gives 1994, 5 and 31.
    if (!read_number(scan, 4, DECIMAL_BASE, '-', &stamp.year) || !read_number(scan, 2, DECIMAL_BASE, '-', &stamp.month) ||
        !read_number(scan, 2, DECIMAL_BASE, 0, &stamp.day)) {
        snprintf(line->fault, sizeof line->fault, "no date YYYY-MM-DD behind the attributes");
        return;
    }
    skip_blanks(scan);
    if (!read_number(scan, 2, DECIMAL_BASE, ':', &stamp.hour) || !read_number(scan, 2, DECIMAL_BASE, ':', &stamp.minute) ||
        !read_number(scan, 2, DECIMAL_BASE, 0, &stamp.second)) {
        snprintf(line->fault, sizeof line->fault, "no time HH:MM:SS behind the date");
        return;
    }
    uint16_t date = 0;
    uint16_t time = 0;
    if (!dos_pack_stamp(stamp, &date, &time)) {
        snprintf(line->fault, sizeof line->fault,
                 "%04u-%02u-%02u %02u:%02u:%02u is no DOS date and time (years 1980 to 2107, even seconds)",
                 stamp.year, stamp.month, stamp.day, stamp.hour, stamp.minute, stamp.second);
        return;
    }
    skip_blanks(scan);
    uint8_t* found = line->found.bytes;
    // Clears what an earlier line may have left in the same ListLine, and gives the fields not set
    // below, the size among them, a value of 0.
    memset(found, 0, sizeof line->found.bytes);
    // The name is all that remains, not just the next word, so a blank inside it reaches read_name
    // as part of the name.
    if (!read_name(scan->at, static_cast<size_t>(scan->end - scan->at), found + FIND_NAME, line)) {
        return;
    }
    found[FIND_ATTRIBUTE] = static_cast<uint8_t>(attributes);
    store_le16(found + FIND_TIME, time);
    store_le16(found + FIND_DATE, date);
    // One of the two bits is enough to refuse the line. The record is already filled by now, so
    // `found` counts only when the kind is LIST_LINE_FILE.
    if (found[FIND_ATTRIBUTE] & (ATTRIBUTE_DIRECTORY | ATTRIBUTE_VOLUME)) {
        snprintf(line->fault, sizeof line->fault,
                 "attributes 0x%02X mark a directory or a volume label, not a file", attributes);
        return;
    }
    line->kind = LIST_LINE_FILE;
}

}  // namespace

// Any boot type other than BOOT_EXTENDED is written as standard. The lines that start with # are
// skipped when read back, so only the boot-type line carries data.
size_t file_list_opening(uint8_t boot_type, char out[FILE_LIST_OPENING_BYTES]) {
    const int length = snprintf(
        out, FILE_LIST_OPENING_BYTES,
        "# The boot image's type and files, in image order, as 'qvtimage create' reads them:\n"
        "# attributes, date and time as the directory held them, then the name. The boot\n"
        "# sector is boot_sector.bin; each file's bytes and size are its own.\n"
        "%s %s\n"
        "# attr date       time     name\n",
        BOOT_TYPE_KEY, boot_type == BOOT_EXTENDED ? EXTENDED_WORD : STANDARD_WORD);
    // The terminating zero is not counted, so the next line written at this offset replaces it.
    return static_cast<size_t>(length);
}

size_t file_list_line(const uint8_t* record, char out[FILE_LIST_LINE_BYTES]) {
    char name[ENTRY_NAME_UTF8_BYTES];
    char date[DATE_TEXT_BYTES];
    char time[TIME_TEXT_BYTES];
    entry_name_utf8(record, name);
    date_text(load_le16(record + RECORD_DATE), date);
    time_text(load_le16(record + RECORD_TIME), time);
    // The longest line fits: 25 bytes up to the name, at most 36 for twelve characters of three
    // bytes each, a line feed and the zero make 63 of 80.
    const int length = snprintf(out, FILE_LIST_LINE_BYTES, "0x%02X %s %s %s\n", record[RECORD_ATTRIBUTES], date,
                                time, name);
    return static_cast<size_t>(length);
}

void file_list_read_line(const char* text, size_t length, ListLine* line) {
    line->kind = LIST_LINE_FAULT;
    line->boot_type = BOOT_STANDARD;
    line->fault[0] = '\0';
    Scan scan{text, text + length};
    // Testing for an empty range first keeps end[-1] from reading before the text. The checks
    // below rely on the line ending in no blank.
    while (scan.end > scan.at && (is_blank(scan.end[-1]) || scan.end[-1] == '\r')) {
        scan.end--;
    }
    skip_blanks(&scan);
    // A # counts as a comment only as the first character after the blanks; further on it is part
    // of a word or a name.
    if (scan.at == scan.end || *scan.at == COMMENT) {
        line->kind = LIST_LINE_NOTHING;
        return;
    }
    if (word_is(scan, BOOT_TYPE_KEY)) {
        // word_is leaves the cursor where it was, so the key is stepped over here.
        scan.at += strlen(BOOT_TYPE_KEY);
        skip_blanks(&scan);
        const bool standard = word_is(scan, STANDARD_WORD);
        const bool extended = word_is(scan, EXTENDED_WORD);
        // The type must be the last word: "boot-type standard x" is a fault.
        if ((!standard && !extended) || scan.at + word_length(scan) != scan.end) {
            snprintf(line->fault, sizeof line->fault, "boot-type is followed by standard or extended");
            return;
        }
        line->kind = LIST_LINE_BOOT_TYPE;
        line->boot_type = extended ? BOOT_EXTENDED : BOOT_STANDARD;
        return;
    }
    read_file_line(&scan, line);
}
