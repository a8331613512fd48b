// The Linux host's screen: page 0 (hosted/video.cpp) shown on the terminal
// when standard output is one and kept as a plain line log otherwise.
// Geometry is taken once, at the start.
#include <stdlib.h>
#include <string.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include "host/exact_io.h"
#include "platform/linux/terminal.h"
#include "platform/linux/video.h"

namespace {

constexpr int OUTPUT_FD = STDOUT_FILENO;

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
    const bool to_terminal = isatty(OUTPUT_FD) == 1;
    uint16_t columns = 0;
    uint16_t rows = 0;
    winsize size{};
    if (to_terminal && ioctl(OUTPUT_FD, TIOCGWINSZ, &size) == 0) {
        columns = size.ws_col;
        rows = size.ws_row;
    }
    page_fit_geometry(&columns, &rows);
    if (to_terminal) {
        terminal_start(OUTPUT_FD, colour_wanted());
    }
    page_start(columns, rows, to_terminal);
}

void host_video_finish() { page_finish(); }

void host_video_finish_from_signal() { page_finish_from_stop(); }

// Like the screen, the log never fails: a write that does not go through is let go.
void page_log_output(const char* bytes, size_t count) { (void)os_write_exact(OUTPUT_FD, bytes, count); }
