// Page 0 as a plain line log, for a standard output that is not a terminal.
//
// The log follows the writer's row: a row becomes one line when the writer
// leaves it (line feed, wrap, scroll) or when a CR brings the position back to
// column 0 and a character is about to overwrite the row.
#pragma once
#include <cstdint>

void line_log_start();
// Before a cell is stored at row, column.
void line_log_store(uint16_t row, uint16_t column);
// The writer set the cursor on row.
void line_log_cursor(uint16_t row);
// Before the page moves up one row.
void line_log_scroll();
// The row under the cursor, if it holds text not yet printed.
void line_log_finish();
void line_log_finish_from_stop();
