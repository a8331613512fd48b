// Page 0 of a host display: a text page in memory that follows every BIOS
// video call (page/video.cpp), shown by the platform's screen renderer when
// standard output is a screen, and kept as a plain line log (line_log.h)
// otherwise. Shared by the host platforms; each brings its own renderer.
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
constexpr uint8_t NUL_CHARACTER = 0x00;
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

// A character that shows as an empty cell: the blank, or 0x00 as a PC
// display shows it.
inline bool page_blank_character(uint8_t character) {
    return character == BLANK_CHARACTER || character == NUL_CHARACTER;
}

// Cells laid out as the page, as a renderer keeps what its screen shows:
// page_cells_blank blanks all PAGE_CELL_LIMIT of them; page_cells_scroll
// moves them up one row of the page, the bottom row blank, as the screen
// scrolls.
void page_cells_blank(uint8_t* cells);
void page_cells_scroll(uint8_t* cells);

// A size the host reports, brought within what the console accepts: a
// one-byte column, rows - 1 below 128 and fewer than 16,384 cells.
void page_fit_geometry(uint16_t* columns, uint16_t* rows);
// Clears the page to the given geometry; to_screen picks the screen renderer
// (which the platform has started) over the line log.
void page_start(uint16_t columns, uint16_t rows, bool to_screen);
// Puts the screen back as it was found, or prints the line log's last row.
void page_finish();
// The part of page_finish that is safe where the run is stopped from
// outside (a signal handler, a console control handler).
void page_finish_from_stop();

// The platform's screen renderer.
// Shows every changed cell; with place_cursor, moves the screen cursor to
// the page cursor.
void screen_render(bool place_cursor);
// Called before the page moves up one row: the screen scrolls with it.
void screen_scroll();
void screen_cursor_shape(bool hidden);
void screen_finish();
void screen_finish_from_stop();

// The platform's output of the line log: standard output, errors ignored,
// as the display never fails. Safe where page_finish_from_stop is.
void page_log_output(const char* bytes, size_t count);
