// The Windows screen: page 0 (hosted/video.cpp) drawn into the console
// screen buffer when standard output is a console, and a plain UTF-8 line
// log, the Linux build's bytes, otherwise. Geometry is the console window's,
// taken once at the start.
//
// Page row 0 is the buffer row on which the cursor stood at the start (the
// next one when the cursor was not at column 0); rows below it are made with
// line feeds as the page needs them, so what the console showed above is
// never touched, and a scroll of the page scrolls the buffer with it. A copy
// of what the console shows is kept; each render writes only the rows that
// differ from it. A PC attribute byte is a console attribute as it stands.
#include "host/stop_lock.h"
#include "platform/windows/video.h"

#include <windows.h>
#include <cstring>

#include "platform/hosted/text_page.h"
#include "text/cp437.h"

namespace {

const wchar_t NEW_LINE[] = L"\r\n";
constexpr DWORD NEW_LINE_LENGTH = 2;

struct Screen {
    HANDLE output;
    bool console;
    SHORT origin;      // buffer row of page row 0
    uint16_t made_rows;
    bool want_hidden;
    CONSOLE_CURSOR_INFO saved_cursor;
    bool cursor_saved;
    bool active;
    uint8_t shown[PAGE_CELL_LIMIT * CELL_BYTES];
    CHAR_INFO row[PAGE_MAX_COLUMNS];
};

Screen screen;

SHORT cursor_row_now() {
    CONSOLE_SCREEN_BUFFER_INFO info;
    return GetConsoleScreenBufferInfo(screen.output, &info) ? info.dwCursorPosition.Y : 0;
}

void line_feeds(uint16_t count) {
    for (uint16_t i = 0; i < count; ++i) {
        DWORD written = 0;
        WriteConsoleW(screen.output, NEW_LINE, NEW_LINE_LENGTH, &written, nullptr);
    }
}

// Page rows 0 to rows - 1 exist in the buffer; the buffer may scroll to make them.
void make_rows(uint16_t rows) {
    Screen& s = screen;
    if (rows <= s.made_rows) {
        return;
    }
    const uint16_t last_made = s.made_rows == 0 ? 0 : static_cast<uint16_t>(s.made_rows - 1);
    SetConsoleCursorPosition(s.output, COORD{0, static_cast<SHORT>(s.origin + last_made)});
    line_feeds(static_cast<uint16_t>(rows - (s.made_rows == 0 ? 1 : s.made_rows)));
    s.origin = static_cast<SHORT>(cursor_row_now() - (rows - 1));
    s.made_rows = rows;
}

void draw_row(uint16_t r) {
    Screen& s = screen;
    const uint8_t* cells = page_row(r);
    const size_t row_bytes = static_cast<size_t>(text_page.columns) * CELL_BYTES;
    uint8_t* shown = s.shown + r * row_bytes;
    if (memcmp(cells, shown, row_bytes) == 0) {
        return;
    }
    make_rows(static_cast<uint16_t>(r + 1));
    for (uint16_t c = 0; c < text_page.columns; ++c) {
        s.row[c].Char.UnicodeChar = static_cast<wchar_t>(cp437_code_point(cells[c * CELL_BYTES]));
        s.row[c].Attributes = cells[c * CELL_BYTES + 1];
    }
    SMALL_RECT area{0, static_cast<SHORT>(s.origin + r),
                    static_cast<SHORT>(text_page.columns - 1), static_cast<SHORT>(s.origin + r)};
    WriteConsoleOutputW(s.output, s.row, COORD{static_cast<SHORT>(text_page.columns), 1}, COORD{0, 0},
                        &area);
    memcpy(shown, cells, row_bytes);
}

void show_cursor_shape() {
    Screen& s = screen;
    if (!s.cursor_saved) {
        return;
    }
    CONSOLE_CURSOR_INFO info = s.saved_cursor;
    info.bVisible = s.want_hidden ? FALSE : TRUE;
    SetConsoleCursorInfo(s.output, &info);
}

void render(bool place_cursor) {
    if (!screen.active || !text_page.stored) {
        return;  // nothing drawn yet
    }
    os_hold_stop();
    for (uint16_t r = 0; r < text_page.rows; ++r) {
        draw_row(r);
    }
    if (place_cursor) {
        make_rows(static_cast<uint16_t>(text_page.cursor_row + 1));
        SetConsoleCursorPosition(screen.output,
                                 COORD{text_page.cursor_column,
                                       static_cast<SHORT>(screen.origin + text_page.cursor_row)});
    }
    os_release_stop();
}

void finish() {
    Screen& s = screen;
    if (!s.active) {
        return;
    }
    s.want_hidden = false;
    render(true);
    s.active = false;
    show_cursor_shape();
    // What follows the run starts on a line of its own.
    if (text_page.stored && text_page.cursor_column != 0) {
        line_feeds(1);
    }
}

}  // namespace

void host_video_start() {
    Screen& s = screen;
    s.output = GetStdHandle(STD_OUTPUT_HANDLE);
    DWORD mode = 0;
    CONSOLE_SCREEN_BUFFER_INFO info;
    s.console = s.output != nullptr && s.output != INVALID_HANDLE_VALUE && GetConsoleMode(s.output, &mode) &&
                GetConsoleScreenBufferInfo(s.output, &info);
    uint16_t columns = 0;
    uint16_t rows = 0;
    if (s.console) {
        columns = static_cast<uint16_t>(info.srWindow.Right - info.srWindow.Left + 1);
        rows = static_cast<uint16_t>(info.srWindow.Bottom - info.srWindow.Top + 1);
        page_cells_blank(s.shown);
        s.origin = info.dwCursorPosition.Y;
        s.made_rows = 1;
        if (info.dwCursorPosition.X != 0) {
            s.made_rows = 0;  // the row after the cursor's becomes row 0
            s.origin = static_cast<SHORT>(s.origin + 1);
        }
        s.cursor_saved = GetConsoleCursorInfo(s.output, &s.saved_cursor) != 0;
        s.active = true;
    }
    page_fit_geometry(&columns, &rows);
    page_start(columns, rows, s.console);
}

void host_video_finish() { page_finish(); }

void host_video_finish_from_stop() { page_finish_from_stop(); }

void screen_render(bool place_cursor) { render(place_cursor); }

void screen_scroll() {
    Screen& s = screen;
    if (!s.active || !text_page.stored) {
        return;
    }
    os_hold_stop();
    // The top row is complete before it leaves; the line feed on the bottom
    // row scrolls the buffer with the page.
    for (uint16_t r = 0; r < text_page.rows; ++r) {
        draw_row(r);
    }
    make_rows(text_page.rows);
    const uint16_t bottom = static_cast<uint16_t>(text_page.rows - 1);
    SetConsoleCursorPosition(s.output, COORD{0, static_cast<SHORT>(s.origin + bottom)});
    line_feeds(1);
    s.origin = static_cast<SHORT>(cursor_row_now() - bottom);
    page_cells_scroll(s.shown);
    os_release_stop();
}

void screen_cursor_shape(bool hidden) {
    screen.want_hidden = hidden;
    if (screen.active) {
        show_cursor_shape();
    }
}

void screen_finish() { finish(); }

void screen_finish_from_stop() { finish(); }

void page_log_output(const char* bytes, size_t count) {
    // WriteFile, not the C library: no line end becomes CR LF.
    while (count > 0) {
        DWORD written = 0;
        const DWORD piece = count > MAXDWORD ? MAXDWORD : static_cast<DWORD>(count);
        if (!WriteFile(screen.output, bytes, piece, &written, nullptr) || written == 0) {
            return;
        }
        bytes += written;
        count -= written;
    }
}
