// The terminal renderer.
//
// Page row 0 is the terminal row on which the cursor stood at the start; rows
// below it are made with line feeds as the page needs them, so the user's
// screen above is never touched, and only relative cursor movement is used
// (CR, LF, CSI A/B/C). A copy of what the terminal shows is kept; each render
// redraws only the cells that differ from it. Colours are the 16 ANSI colours
// and every render ends with the default colours, so a killed run leaves no
// colour behind.
#include "platform/linux/terminal.h"

#include <errno.h>
#include <signal.h>
#include <unistd.h>

#include <cstring>

#include "host/exact_io.h"
#include "host/stop_signals.h"
#include "text/cp437.h"

namespace {

constexpr uint8_t FOREGROUND_MASK = 0x0F;
constexpr uint8_t BACKGROUND_SHIFT = 4;
constexpr uint8_t BACKGROUND_MASK = 0xF0;
constexpr uint8_t BRIGHT = 8;
// PC colour order (blue = 1, green = 2, red = 4) to ANSI order (red = 1, green = 2, blue = 4).
constexpr uint8_t PC_TO_ANSI[8] = {0, 4, 2, 6, 1, 5, 3, 7};
constexpr unsigned ANSI_FOREGROUND = 30;
constexpr unsigned ANSI_BRIGHT_FOREGROUND = 90;
constexpr unsigned ANSI_BACKGROUND = 40;
constexpr unsigned ANSI_BRIGHT_BACKGROUND = 100;
constexpr int DEFAULT_COLOURS = -1;

const char SGR_RESET[] = "\x1b[0m";
const char CURSOR_HIDE[] = "\x1b[?25l";
const char CURSOR_SHOW[] = "\x1b[?25h";
const char NEW_LINE[] = "\r\n";

constexpr size_t OUTPUT_SIZE = 8192;
constexpr size_t OUTPUT_RESERVE = 64;  // room for one move, colour and glyph

struct Terminal {
    int fd;
    bool colour;
    uint8_t shown[PAGE_CELL_LIMIT * CELL_BYTES];  // what the terminal shows
    uint16_t made_rows;   // page rows that exist on the terminal (row 0 at the start)
    uint16_t row;         // terminal cursor, in page rows and columns
    uint16_t column;
    bool column_known;    // false at the start and after the last column was written
    int colours;          // attribute in force, or DEFAULT_COLOURS
    bool want_hidden;
    // A shape was set: its sequence goes out even when the terminal seems to
    // show it already, since the cursor may have been hidden before the run.
    bool shape_set;
    size_t length;
    char output[OUTPUT_SIZE];
};

Terminal terminal;

// Read by the signal handler; kept current by every render.
volatile sig_atomic_t cursor_hidden_on_terminal = 0;
volatile sig_atomic_t new_line_needed = 0;
volatile sig_atomic_t terminal_active = 0;

// The display never fails: a write that does not go through is let go.
void flush() {
    (void)os_write_exact(terminal.fd, terminal.output, terminal.length);
    terminal.length = 0;
}

void emit(const char* bytes, size_t count) {
    if (terminal.length + count > OUTPUT_SIZE) {
        flush();
    }
    memcpy(terminal.output + terminal.length, bytes, count);
    terminal.length += count;
}

void emit_text(const char* text) { emit(text, strlen(text)); }

void emit_number(unsigned value) {
    char digits[8];
    int n = 0;
    do {
        digits[n++] = static_cast<char>('0' + value % 10);
        value /= 10;
    } while (value != 0);
    char text[8];
    for (int i = 0; i < n; ++i) {
        text[i] = digits[n - 1 - i];
    }
    emit(text, static_cast<size_t>(n));
}

void emit_csi(unsigned count, char final_byte) {
    emit("\x1b[", 2);
    emit_number(count);
    emit(&final_byte, 1);
}

unsigned ansi_colour(uint8_t pc, unsigned normal, unsigned bright) {
    return pc < BRIGHT ? normal + PC_TO_ANSI[pc] : bright + PC_TO_ANSI[pc - BRIGHT];
}

void set_colours(uint8_t attribute) {
    if (!terminal.colour || terminal.colours == attribute) {
        return;
    }
    const uint8_t foreground = attribute & FOREGROUND_MASK;
    const uint8_t background = static_cast<uint8_t>(attribute >> BACKGROUND_SHIFT);
    emit("\x1b[0;", 4);
    emit_number(ansi_colour(foreground, ANSI_FOREGROUND, ANSI_BRIGHT_FOREGROUND));
    if (background != 0) {  // background 0 is the terminal's own background
        emit(";", 1);
        emit_number(ansi_colour(background, ANSI_BACKGROUND, ANSI_BRIGHT_BACKGROUND));
    }
    emit("m", 1);
    terminal.colours = attribute;
}

void reset_colours() {
    if (terminal.colours != DEFAULT_COLOURS) {
        emit_text(SGR_RESET);
        terminal.colours = DEFAULT_COLOURS;
    }
}

// New terminal rows take the colours in force on some terminals: make them default.
void line_feeds(unsigned count) {
    reset_colours();
    for (unsigned i = 0; i < count; ++i) {
        emit("\n", 1);
    }
}

void move_to(uint16_t row, uint16_t column) {
    Terminal& t = terminal;
    if (row != t.row || !t.column_known || column < t.column) {
        emit("\r", 1);
        t.column = 0;
        t.column_known = true;
    }
    if (row < t.row) {
        emit_csi(t.row - row, 'A');
    } else if (row > t.row) {
        const uint16_t last_made = static_cast<uint16_t>(t.made_rows - 1);
        const uint16_t existing = row < last_made ? row : last_made;
        if (existing > t.row) {
            emit_csi(existing - t.row, 'B');
        }
        if (row > existing) {
            line_feeds(row - existing);
            t.made_rows = static_cast<uint16_t>(row + 1);
        }
    }
    t.row = row;
    if (column > t.column) {
        emit_csi(column - t.column, 'C');
        t.column = column;
    }
}

// Two cells look alike when the terminal would show them the same way.
bool look_alike(const uint8_t* a, const uint8_t* b) {
    if (a[0] == b[0] && (a[1] == b[1] || !terminal.colour)) {
        return true;
    }
    if (page_blank_character(a[0]) && page_blank_character(b[0])) {
        return !terminal.colour || (a[1] & BACKGROUND_MASK) == (b[1] & BACKGROUND_MASK);
    }
    return false;
}

void draw_cells() {
    const uint16_t columns = text_page.columns;
    for (uint16_t row = 0; row < text_page.rows; ++row) {
        const uint8_t* page = page_row(row);
        uint8_t* shown = terminal.shown + static_cast<size_t>(row) * columns * CELL_BYTES;
        int first = -1;
        int last = -1;
        for (int column = 0; column < columns; ++column) {
            if (!look_alike(page + column * CELL_BYTES, shown + column * CELL_BYTES)) {
                if (first < 0) {
                    first = column;
                }
                last = column;
            }
        }
        if (first < 0) {
            continue;
        }
        move_to(row, static_cast<uint16_t>(first));
        for (int column = first; column <= last; ++column) {
            const uint8_t* cell = page + column * CELL_BYTES;
            if (terminal.length + OUTPUT_RESERVE > OUTPUT_SIZE) {
                flush();
            }
            set_colours(cell[1]);
            char glyph[CP437_UTF8_MAX];
            emit(glyph, cp437_to_utf8(cell[0], glyph));
            shown[column * CELL_BYTES] = cell[0];
            shown[column * CELL_BYTES + 1] = cell[1];
        }
        terminal.column = static_cast<uint16_t>(last + 1);
        if (terminal.column >= columns) {
            terminal.column_known = false;  // the terminal may be waiting to wrap
        }
    }
}

bool shown_row_has_text(uint16_t row) {
    const uint8_t* shown = terminal.shown + static_cast<size_t>(row) * text_page.columns * CELL_BYTES;
    for (uint16_t column = 0; column < text_page.columns; ++column) {
        if (!page_blank_character(shown[column * CELL_BYTES])) {
            return true;
        }
    }
    return false;
}

void sync_cursor_shape() {
    if (terminal.shape_set || terminal.want_hidden != (cursor_hidden_on_terminal != 0)) {
        emit_text(terminal.want_hidden ? CURSOR_HIDE : CURSOR_SHOW);
        cursor_hidden_on_terminal = terminal.want_hidden ? 1 : 0;
        terminal.shape_set = false;
    }
}

void render(bool place_cursor) {
    draw_cells();
    if (place_cursor) {
        move_to(text_page.cursor_row, text_page.cursor_column);
    }
    reset_colours();
    sync_cursor_shape();
    new_line_needed = (!terminal.column_known || terminal.column != 0 ||
                       shown_row_has_text(terminal.row)) ? 1 : 0;
    flush();
}

}  // namespace

void terminal_start(int fd, bool colour) {
    Terminal& t = terminal;
    t.fd = fd;
    t.colour = colour;
    page_cells_blank(t.shown);
    t.made_rows = 1;
    t.row = 0;
    t.column = 0;
    t.column_known = false;  // the program may have started after a prompt
    t.colours = DEFAULT_COLOURS;
    t.want_hidden = false;
    t.shape_set = false;
    t.length = 0;
    terminal_active = 1;
}

void screen_render(bool place_cursor) {
    if (!text_page.stored) {
        return;  // nothing drawn yet: not even a cursor sequence
    }
    sigset_t previous;
    os_hold_stop_signals(&previous);  // no half sequence for a stop
    render(place_cursor);
    os_release_signals(&previous);
}

void screen_scroll() {
    if (!text_page.stored) {
        return;
    }
    sigset_t previous;
    os_hold_stop_signals(&previous);  // no half sequence for a stop
    // The top row is complete before it leaves; the line feed on the bottom
    // row scrolls the terminal with the page, so it goes to the scrollback.
    draw_cells();
    const uint16_t bottom = static_cast<uint16_t>(text_page.rows - 1);
    move_to(bottom, 0);
    line_feeds(1);
    page_cells_scroll(terminal.shown);
    flush();
    os_release_signals(&previous);
}

void screen_cursor_shape(bool hidden) {
    terminal.want_hidden = hidden;
    terminal.shape_set = true;
    if (text_page.stored) {
        screen_render(false);
        return;
    }
    // Nothing drawn (an early stop, or batch mode): the shape alone is sent.
    sigset_t previous;
    os_hold_stop_signals(&previous);  // no half sequence for a stop
    sync_cursor_shape();
    flush();
    os_release_signals(&previous);
}

void screen_finish() {
    if (terminal_active == 0) {
        return;
    }
    terminal.want_hidden = false;
    screen_render(true);
    terminal_active = 0;
    // What follows the run (the line on standard error, the shell's prompt)
    // starts on a line of its own.
    if (new_line_needed != 0) {
        (void)os_write_exact(terminal.fd, NEW_LINE, sizeof NEW_LINE - 1);
    }
}

void screen_finish_from_stop() {
    if (terminal_active == 0) {
        return;
    }
    terminal_active = 0;
    // Renders run with the stop signals blocked, so no sequence is half written
    // and the colours are back to default here.
    if (cursor_hidden_on_terminal != 0) {
        (void)os_write_exact(terminal.fd, CURSOR_SHOW, sizeof CURSOR_SHOW - 1);
    }
    if (new_line_needed != 0) {
        (void)os_write_exact(terminal.fd, NEW_LINE, sizeof NEW_LINE - 1);
    }
}
