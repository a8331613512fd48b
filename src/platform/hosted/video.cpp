// BIOS video services on a host: page 0 is the text page in memory; each
// change goes to the screen renderer or to the line log.
#include "platform/video.h"

#include <cstring>

#include "platform/hosted/line_log.h"
#include "platform/hosted/text_page.h"

TextPage text_page;

namespace {

constexpr uint16_t CRT_PORT_COLOUR = 0x3D4;
constexpr uint16_t REGEN_BYTES_LIMIT = 16000;   // from here on the console would switch modes
constexpr uint16_t CURSOR_OFF_BIT = 0x2000;

bool to_screen = false;
bool started = false;

// page_fit_geometry allows at most 16,383 cells, so the result stays within 32,766. Before
// page_start the geometry is zero and so is this, which makes loads return 0 and stores do
// nothing.
uint16_t page_bytes() { return static_cast<uint16_t>(text_page.columns * text_page.rows * CELL_BYTES); }

bool is_page(uint16_t segment) {
    return segment == VIDEO_SEGMENT_COLOUR || segment == VIDEO_SEGMENT_MONOCHROME;
}

// Blanks `bytes` of cells from `cells` on, in `attribute`.
void fill_blank(uint8_t* cells, size_t bytes, uint8_t attribute) {
    for (size_t i = 0; i < bytes; i += CELL_BYTES) {
        cells[i] = BLANK_CHARACTER;
        cells[i + 1] = attribute;
    }
}

void clear_page() {
    page_cells_blank(text_page.cells);
    text_page.cursor_row = 0;
    text_page.cursor_column = 0;
}

}  // namespace

// Blanks the full array whatever the geometry, so the buffer passed in must be as large as
// text_page.cells.
void page_cells_blank(uint8_t* cells) { fill_blank(cells, sizeof text_page.cells, BLANK_ATTRIBUTE); }

// Works on any buffer laid out with the page's current geometry. At 80 by 25 it moves 3,840 bytes
// down by 160 and blanks the last 160. Source and target overlap, hence memmove.
void page_cells_scroll(uint8_t* cells) {
    const size_t row_bytes = static_cast<size_t>(text_page.columns) * CELL_BYTES;
    const size_t bottom = static_cast<size_t>(text_page.rows - 1);
    memmove(cells, cells + row_bytes, bottom * row_bytes);
    fill_blank(cells + bottom * row_bytes, row_bytes, BLANK_ATTRIBUTE);
}

void page_fit_geometry(uint16_t* columns, uint16_t* rows) {
    if (*columns == 0 || *rows == 0) {
        *columns = PAGE_DEFAULT_COLUMNS;
        *rows = PAGE_DEFAULT_ROWS;
    }
    if (*columns > PAGE_MAX_COLUMNS) {
        *columns = PAGE_MAX_COLUMNS;
    }
    if (*rows > PAGE_MAX_ROWS) {
        *rows = PAGE_MAX_ROWS;
    }
    // Columns are settled first and rows give way to them: 255 by 128 becomes 255 by 64, since
    // 16,383 / 255 is 64. The zero check above keeps this division valid.
    const uint16_t most_rows = static_cast<uint16_t>((PAGE_CELL_LIMIT - 1) / *columns);
    if (*rows > most_rows) {
        *rows = most_rows;
    }
}

void page_start(uint16_t columns, uint16_t rows, bool screen) {
    to_screen = screen;
    text_page.columns = columns;
    text_page.rows = rows;
    clear_page();
    text_page.stored = false;
    if (!to_screen) {
        line_log_start();
    }
    // Until this is set, both finish functions return without touching the screen or the log.
    started = true;
}

void page_finish() {
    if (!started) {
        return;
    }
    if (to_screen) {
        screen_finish();
    } else {
        line_log_finish();
    }
}

void page_finish_from_stop() {
    if (!started) {
        return;
    }
    if (to_screen) {
        screen_finish_from_stop();
    } else {
        line_log_finish_from_stop();
    }
}

uint16_t bios_crt_port() { return CRT_PORT_COLOUR; }

// Caps only the size that is reported: 80 by 25 gives 4,000, while a page of 16,000 bytes or more
// gives 15,998. Loads, stores and scrolls are still checked against the real page_bytes.
uint16_t bios_regen_bytes() {
    const uint16_t bytes = page_bytes();
    return bytes < REGEN_BYTES_LIMIT ? bytes : static_cast<uint16_t>(REGEN_BYTES_LIMIT - CELL_BYTES);
}

uint16_t bios_columns() { return text_page.columns; }

uint8_t bios_rows_minus_one() { return static_cast<uint8_t>(text_page.rows - 1); }

// A mode switch clears the page; the console never asks for one on a host.
void bios_set_video_mode(uint8_t) {
    clear_page();
    if (to_screen) {
        screen_render(true);
    }
}

void bios_set_cursor_shape(uint16_t shape) {
    if (to_screen) {
        screen_cursor_shape((shape & CURSOR_OFF_BIT) != 0);
    }
}

void bios_set_cursor(uint8_t page, uint8_t row, uint8_t column) {
    if (page != VIDEO_PAGE || row >= text_page.rows || column >= text_page.columns) {
        return;  // no such place on page 0
    }
    // The page's cursor is updated before either output is told, because line_log_finish later
    // takes the last row from it.
    text_page.cursor_row = row;
    text_page.cursor_column = column;
    if (to_screen) {
        screen_render(true);
    } else {
        line_log_cursor(row);
    }
}

void bios_get_cursor(uint8_t, uint8_t* row, uint8_t* column) {
    *row = text_page.cursor_row;
    *column = text_page.cursor_column;
}

// An odd position is accepted and returns the attribute of its cell, unlike in video_store, which
// takes only even ones.
uint8_t video_load(uint16_t segment, uint16_t position) {
    if (!is_page(segment) || position >= page_bytes()) {
        return 0;
    }
    return text_page.cells[position];
}

void video_store(uint16_t segment, uint16_t position, uint8_t character, uint8_t attribute) {
    if (!is_page(segment) || position % CELL_BYTES != 0 || position >= page_bytes()) {
        return;
    }
    // The log must hear of the store before the cell changes, as it may still have to print the
    // row's old text. At 80 columns, position 330 is cell 165, which is row 2, column 5. On a
    // screen the new cell waits for the next screen_render.
    if (!to_screen) {
        const uint16_t cell = position / CELL_BYTES;
        line_log_store(cell / text_page.columns, cell % text_page.columns);
    }
    text_page.cells[position] = character;
    text_page.cells[position + 1] = attribute;
    text_page.stored = true;
}

void video_scroll(uint16_t segment, uint16_t row_bytes, uint16_t cells, uint8_t attribute) {
    // 32 bits, because cells times 2 can pass 65,535 and a wrapped value could slip through the
    // bounds check below.
    const uint32_t moved = static_cast<uint32_t>(cells) * CELL_BYTES;
    // Rounded down to whole cells, since fill_blank writes in pairs: 161 would otherwise make it
    // write 162 bytes.
    const uint32_t filled = row_bytes - row_bytes % CELL_BYTES;
    if (!is_page(segment) || row_bytes + moved > page_bytes()) {
        return;
    }
    // At 80 by 25 this means row_bytes 160 and 1,920 cells: 3,840 + 160 = 4,000. A scroll of fewer
    // rows is not reported to the log.
    const bool whole_page = row_bytes == text_page.columns * CELL_BYTES &&
                            moved + row_bytes == page_bytes();
    // Comes before the memmove because the log prints the rows being left from the page as it
    // still stands.
    if (whole_page) {
        if (to_screen) {
            screen_scroll();
        } else {
            line_log_scroll();
        }
    }
    memmove(text_page.cells, text_page.cells + row_bytes, moved);
    fill_blank(text_page.cells + moved, filled, attribute);
    if (to_screen) {
        screen_render(false);
    }
}
