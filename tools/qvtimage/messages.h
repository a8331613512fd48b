// What qvtimage prints: lines that a terminal shows as they stand, whatever
// bytes a path holds, and standard output's fate.
#pragma once
#include <cstdarg>
#include <cstddef>
#include <cstdio>

// Length of the well-formed UTF-8 sequence at `p` (1 to 4), or 0 when the
// byte there begins none: a stray continuation byte, a sequence cut short, an
// overlong form, a surrogate or a value past U+10FFFF.
size_t utf8_sequence_length(const unsigned char* p);

// One line on `out`, printf-style; the line feed is added. Every control
// byte of the formatted text (C0, DEL, and a C1 control or any other byte
// outside well-formed UTF-8) is shown as its code page 437 glyph, as
// qvtboot's screen shows it: no path reaches the terminal as an escape
// sequence or a line break of its own.
void print_line(FILE* out, const char* format, ...) __attribute__((format(printf, 2, 3)));
// "qvtimage: " and such a line on standard error.
void complain(const char* format, ...) __attribute__((format(printf, 1, 2)));
void vcomplain(const char* format, va_list arguments) __attribute__((format(printf, 1, 0)));

// Flushes and closes standard output. False, with the reason on standard
// error, when anything written to it was lost (a full disk, a closed pipe,
// a file size limit).
bool close_output();
