// Page 0 of the host display, and how it reaches a terminal.
//
// The page is a text page in memory; video.cpp keeps it and tells one of two
// renderers about every change: this one when standard output is a terminal,
// the line log (line_log.h) otherwise.
#pragma once
#include <cstddef>
#include <cstdint>

constexpr uint16_t PAGE_MAX_COLUMNS = 255;   // a column number is one byte
constexpr uint16_t PAGE_MAX_ROWS = 128;      // rows - 1 is one byte, below 128
constexpr uint16_t PAGE_CELL_LIMIT = 16384;  // byte positions stay signed 16-bit
constexpr uint16_t PAGE_DEFAULT_COLUMNS = 80;
constexpr uint16_t PAGE_DEFAULT_ROWS = 25;
constexpr uint8_t BLANK_CHARACTER = 0x20;
constexpr uint8_t BLANK_ATTRIBUTE = 0x07;  // light grey on black
constexpr uint16_t CELL_BYTES = 2;         // character, then attribute

struct TextPage {
    uint16_t columns;
    uint16_t rows;
    uint8_t cursor_row;
    uint8_t cursor_column;
    bool stored;  // a cell has been stored: until then nothing is printed
    uint8_t cells[PAGE_CELL_LIMIT * CELL_BYTES];
};

extern TextPage text_page;

inline const uint8_t* page_row(uint16_t row) {
    return text_page.cells + static_cast<size_t>(row) * text_page.columns * CELL_BYTES;
}

// Writes all bytes to fd, retrying on EINTR; other errors are ignored, as the
// display never fails. Async-signal-safe.
void write_all(int fd, const char* bytes, size_t count);

// The terminal renderer: draws from the terminal row where the cursor stood
// at the start, with relative cursor movement only.
void terminal_start(int fd, bool colour);
// Shows every changed cell; with place_cursor, moves the terminal cursor to
// the page cursor.
void terminal_render(bool place_cursor);
// Called before the page moves up one row: the terminal scrolls with it.
void terminal_scroll();
void terminal_cursor_shape(bool hidden);
void terminal_finish();
void terminal_finish_from_signal();
