// What qvtimage prints: lines that a terminal shows as they stand, whatever
// bytes a path holds, and standard output's fate.
#pragma once
#include <cstdarg>
#include <cstddef>
#include <cstdio>

// One line on `out`, printf-style; the line feed is added. The formatted
// text is shown as show_character (dos_text.h) shows it: no path reaches
// the terminal as an escape sequence or a line break of its own.
void print_line(FILE* out, const char* format, ...) __attribute__((format(printf, 2, 3)));
// "qvtimage: " and such a line on standard error.
void complain(const char* format, ...) __attribute__((format(printf, 1, 2)));
void vcomplain(const char* format, va_list arguments) __attribute__((format(printf, 1, 0)));

// Flushes and closes standard output. False, with the reason on standard
// error, when anything written to it was lost (a full disk, a closed pipe,
// a file size limit).
bool close_output();
