// BIOS video services on the host: page 0 is a text page in memory, shown on
// the terminal when standard output is one and kept as a plain line log
// otherwise. Geometry is taken once, at the start.
#include "platform/video.h"

#include <stdlib.h>
#include <string.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include "platform/linux/line_log.h"
#include "platform/linux/terminal.h"
#include "platform/linux/video.h"

TextPage text_page;

namespace {

constexpr uint16_t CRT_PORT_COLOUR = 0x3D4;
constexpr uint16_t REGEN_BYTES_LIMIT = 16000;   // from here on the console would switch modes
constexpr uint16_t CURSOR_OFF_BIT = 0x2000;
constexpr int OUTPUT_FD = STDOUT_FILENO;

bool to_terminal = false;
bool started = false;

uint16_t page_bytes() { return static_cast<uint16_t>(text_page.columns * text_page.rows * CELL_BYTES); }

bool is_page(uint16_t segment) {
    return segment == VIDEO_SEGMENT_COLOUR || segment == VIDEO_SEGMENT_MONOCHROME;
}

void clear_page() {
    for (size_t i = 0; i < sizeof text_page.cells; i += CELL_BYTES) {
        text_page.cells[i] = BLANK_CHARACTER;
        text_page.cells[i + 1] = BLANK_ATTRIBUTE;
    }
    text_page.cursor_row = 0;
    text_page.cursor_column = 0;
}

// Within what the console accepts: a one-byte column, rows - 1 below 128 and
// fewer than 16,384 cells.
void take_geometry(bool terminal) {
    uint16_t columns = PAGE_DEFAULT_COLUMNS;
    uint16_t rows = PAGE_DEFAULT_ROWS;
    winsize size{};
    if (terminal && ioctl(OUTPUT_FD, TIOCGWINSZ, &size) == 0 && size.ws_col > 0 && size.ws_row > 0) {
        columns = size.ws_col < PAGE_MAX_COLUMNS ? size.ws_col : PAGE_MAX_COLUMNS;
        rows = size.ws_row < PAGE_MAX_ROWS ? size.ws_row : PAGE_MAX_ROWS;
        const uint16_t most_rows = static_cast<uint16_t>((PAGE_CELL_LIMIT - 1) / columns);
        if (rows > most_rows) {
            rows = most_rows;
        }
    }
    text_page.columns = columns;
    text_page.rows = rows;
}

bool colour_wanted() {
    const char* no_colour = getenv("NO_COLOR");
    if (no_colour != nullptr && no_colour[0] != '\0') {
        return false;
    }
    const char* term = getenv("TERM");
    return term == nullptr || strcmp(term, "dumb") != 0;
}

}  // namespace

void host_video_start() {
    to_terminal = isatty(OUTPUT_FD) == 1;
    take_geometry(to_terminal);
    clear_page();
    text_page.stored = false;
    if (to_terminal) {
        terminal_start(OUTPUT_FD, colour_wanted());
    } else {
        line_log_start(OUTPUT_FD);
    }
    started = true;
}

void host_video_finish() {
    if (!started) {
        return;
    }
    if (to_terminal) {
        terminal_finish();
    } else {
        line_log_finish();
    }
}

void host_video_finish_from_signal() {
    if (!started) {
        return;
    }
    if (to_terminal) {
        terminal_finish_from_signal();
    } else {
        line_log_finish_from_signal();
    }
}

uint16_t bios_crt_port() { return CRT_PORT_COLOUR; }

uint16_t bios_regen_bytes() {
    const uint16_t bytes = page_bytes();
    return bytes < REGEN_BYTES_LIMIT ? bytes : static_cast<uint16_t>(REGEN_BYTES_LIMIT - CELL_BYTES);
}

uint16_t bios_columns() { return text_page.columns; }

uint8_t bios_rows_minus_one() { return static_cast<uint8_t>(text_page.rows - 1); }

// A mode switch clears the page; the console never asks for one on the host.
void bios_set_video_mode(uint8_t) {
    clear_page();
    if (to_terminal) {
        terminal_render(true);
    }
}

void bios_set_cursor_shape(uint16_t shape) {
    if (to_terminal) {
        terminal_cursor_shape((shape & CURSOR_OFF_BIT) != 0);
    }
}

void bios_set_cursor(uint8_t page, uint8_t row, uint8_t column) {
    if (page != VIDEO_PAGE || row >= text_page.rows || column >= text_page.columns) {
        return;  // no such place on page 0
    }
    text_page.cursor_row = row;
    text_page.cursor_column = column;
    if (to_terminal) {
        terminal_render(true);
    } else {
        line_log_cursor(row);
    }
}

void bios_get_cursor(uint8_t, uint8_t* row, uint8_t* column) {
    *row = text_page.cursor_row;
    *column = text_page.cursor_column;
}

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
    if (!to_terminal) {
        const uint16_t cell = position / CELL_BYTES;
        line_log_store(cell / text_page.columns, cell % text_page.columns);
    }
    text_page.cells[position] = character;
    text_page.cells[position + 1] = attribute;
    text_page.stored = true;
}

void video_scroll(uint16_t segment, uint16_t row_bytes, uint16_t cells, uint8_t attribute) {
    const uint32_t moved = static_cast<uint32_t>(cells) * CELL_BYTES;
    const uint32_t filled = row_bytes - row_bytes % CELL_BYTES;
    if (!is_page(segment) || row_bytes + moved > page_bytes()) {
        return;
    }
    const bool whole_page = row_bytes == text_page.columns * CELL_BYTES &&
                            moved + row_bytes == page_bytes();
    if (whole_page) {
        if (to_terminal) {
            terminal_scroll();
        } else {
            line_log_scroll();
        }
    }
    memmove(text_page.cells, text_page.cells + row_bytes, moved);
    for (uint32_t i = moved; i < moved + filled; i += CELL_BYTES) {
        text_page.cells[i] = BLANK_CHARACTER;
        text_page.cells[i + 1] = attribute;
    }
    if (to_terminal) {
        terminal_render(false);
    }
}
