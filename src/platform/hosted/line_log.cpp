// The line log.
//
// The writer's row only grows, except that a scroll moves everything up one
// row, and within a row the position only moves back through a CR. So the
// stores, cursor settings and scrolls the console makes tell when a row is
// left and when a row is about to be overwritten from column 0; that is when
// the row is printed, once, trailing spaces removed.
#include "platform/hosted/line_log.h"

#include "text/cp437.h"
#include "platform/hosted/text_page.h"

namespace {

constexpr char LINE_END = '\n';

struct LineLog {
    bool active;
    uint16_t row;         // the last row the writer was seen on
    uint16_t high_water;  // the column after the latest store in that row
    bool unprinted;       // that row was stored to since it was last printed
    bool printed;         // that row has been printed
};

LineLog line_log;

uint16_t text_length(uint16_t row) {
    const uint8_t* cells = page_row(row);
    uint16_t length = text_page.columns;
    while (length > 0 && page_blank_character(cells[(length - 1) * CELL_BYTES])) {
        --length;
    }
    return length;
}

void print_row(uint16_t row) {
    char line[PAGE_MAX_COLUMNS * CP437_UTF8_MAX + 1];
    size_t length = 0;
    const uint8_t* cells = page_row(row);
    const uint16_t count = text_length(row);
    for (uint16_t column = 0; column < count; ++column) {
        length += cp437_to_utf8(cells[column * CELL_BYTES], line + length);
    }
    line[length++] = LINE_END;
    page_log_output(line, length);
}

// Prints the rows from the writer's row up to, not including, `end`.
void leave_rows(uint16_t end) {
    LineLog& log = line_log;
    for (uint16_t row = log.row; row < end; ++row) {
        if (row == log.row && log.printed && !log.unprinted) {
            continue;
        }
        print_row(row);
    }
    log.row = end;
    log.high_water = 0;
    log.unprinted = false;
    log.printed = false;
}

}  // namespace

void line_log_start() {
    line_log = LineLog{true, 0, 0, false, false};
}

void line_log_store(uint16_t row, uint16_t column) {
    LineLog& log = line_log;
    if (!log.active) {
        return;
    }
    if (row > log.row) {
        leave_rows(row);
    } else if (row == log.row && column < log.high_water) {
        // A CR brought the position back: show what the row held first.
        if (log.unprinted && text_length(row) > 0) {
            print_row(row);
            log.printed = true;
        }
        log.unprinted = false;
    }
    if (row == log.row) {
        log.high_water = static_cast<uint16_t>(column + 1);
        log.unprinted = true;
    }
}

void line_log_cursor(uint16_t row) {
    // Before the first store nothing is printed, not even empty rows: they
    // come out with the first store, if one ever comes.
    if (line_log.active && text_page.stored && row > line_log.row) {
        leave_rows(row);
    }
}

void line_log_scroll() {
    if (!line_log.active) {
        return;
    }
    if (text_page.stored) {
        leave_rows(text_page.rows);
    }
    line_log.row = static_cast<uint16_t>(text_page.rows - 1);
    line_log.high_water = 0;
    line_log.unprinted = false;
    line_log.printed = false;
}

void line_log_finish() {
    LineLog& log = line_log;
    if (!log.active) {
        return;
    }
    line_log_cursor(text_page.cursor_row);
    if (log.row == text_page.cursor_row && log.unprinted && text_length(log.row) > 0) {
        print_row(log.row);
    }
    log.active = false;
}

void line_log_finish_from_stop() {
    // Only memory reads and the output: safe in a signal handler. A signal in
    // the middle of a store can at worst show that row once more.
    line_log_finish();
}
