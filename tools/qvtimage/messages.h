// What qvtimage prints: lines that a terminal shows as they stand, whatever
// bytes a path holds, and standard output's fate.
#pragma once
#include <cstdarg>
#include <cstddef>
#include <cstdio>

#include "text/utf8.h"

// One line on `out`, printf-style; the line feed is added. The formatted
// text is shown as show_character (dos_text.h) shows it: no path reaches
// the terminal as an escape sequence or a line break of its own.
void print_line(FILE* out, const char* format, ...) __attribute__((format(printf, 2, 3)));
// "qvtimage: " and such a line on standard error.
void complain(const char* format, ...) __attribute__((format(printf, 1, 2)));
void vcomplain(const char* format, va_list arguments) __attribute__((format(printf, 1, 0)));

// A name for a line on standard error, quoted as a shell would read it back
// (utf8_quote_name): no control byte of a name reaches a terminal or a log.
// With two parts, the path `directory`/`name`. Used where it is made:
// complain("%s: ...", quoted(path).text).
constexpr size_t QUOTED_NAME_BYTES = utf8_quoted_room(4096);  // longer names end in "..."
struct QuotedName {
    char text[QUOTED_NAME_BYTES];
};
QuotedName quoted(const char* name);
QuotedName quoted(const char* directory, const char* name);
// The name a line begins with, and its colon: "disk.img:", but "A:" for a
// drive letter, which has its colon ("A: cannot open", not "A:: ...").
QuotedName quoted_subject(const char* name);
// A word of the command line, in quotes even where it needs none ('lsit').
QuotedName quoted_word(const char* word);

// Flushes and closes standard output. False, with the reason on standard
// error, when anything written to it was lost (a full disk, a closed pipe,
// a file size limit).
bool close_output();
