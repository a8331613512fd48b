// Page 0 on the host: the terminal renderer, checked on a real terminal
// (tmux) after a pseudo-terminal recorded what it wrote, and the line log
// read back from a pipe. The texts are fed as the console feeds them: a
// cursor read, one store per cell, CR, LF, a scroll when the position runs
// past the page, a cursor set at the end.
#include <gtest/gtest.h>
#include <stdio.h>
#include <stdlib.h>

#include <string>

#include "platform/linux/child_process.h"
#include "platform/linux/video.h"
#include "platform/video.h"
#include "support/terminal.h"

namespace {

// The console's writer, as it drives the video services.
void write_text(const char* text) {
    // Offsets below are bytes into a page whose cells take two bytes, the character and then its
    // attribute. At 80 by 25 a row is 160 bytes and the page 4000.
    const uint32_t columns = bios_columns();
    const uint32_t row_bytes = columns * 2;
    const uint32_t screen_bytes = (bios_rows_minus_one() + 1u) * row_bytes;
    uint8_t row = 0;
    uint8_t column = 0;
    bios_get_cursor(VIDEO_PAGE, &row, &column);
    // The write starts where the previous one left the cursor, so texts join up across calls. At
    // 80 columns, row 2 and column 5 give (160 + 5) * 2 = 330.
    uint32_t position = (row * columns + column) * 2;
    // The background nibble comes from the cell under the cursor and the foreground restarts as
    // 0x0E on every call. A cell holding 0x1F therefore gives 0x1E, and a colour set in one text
    // does not carry its foreground into the next.
    uint8_t attribute = static_cast<uint8_t>(
        (video_load(VIDEO_SEGMENT_COLOUR, static_cast<uint16_t>(position + 1)) & 0xF0) | 0x0E);
    for (const uint8_t* b = reinterpret_cast<const uint8_t*>(text); *b != 0; ++b) {
        // 0xFF takes the following byte as a colour and stores no cell. The byte is ORed over the
        // kept background, so 0x1F on a black background gives 0x1F, but background bits already
        // set stay set. A colour byte must follow each 0xFF, because it is consumed before the
        // loop tests for the terminating zero again.
        if (*b == 0xFF) {
            attribute = static_cast<uint8_t>((attribute & 0xF0) | *++b);
            continue;
        }
        // Back to the first cell of the same row: 330 - 330 % 160 = 320. The cells stay as they
        // are, so later text overwrites them one by one.
        if (*b == '\r') {
            position -= position % row_bytes;
            continue;
        }
        // A line feed moves down one row and keeps the column. Texts that want the row start send
        // CR as well.
        if (*b == '\n') {
            position += row_bytes;
        } else {
            video_store(VIDEO_SEGMENT_COLOUR, static_cast<uint16_t>(position), *b, attribute);
            position += 2;
        }
        // Checked after each stored cell or line feed, so filling the last cell scrolls at once
        // and not at the next character. Either step passes the end by less than one full row, so
        // a single scroll always brings the position back onto the page.
        if (position >= screen_bytes) {
            position -= row_bytes;
            // The scroll starts at the second row and covers the rest of the page: 2000 - 80 =
            // 1920 cells at 80 by 25.
            video_scroll(VIDEO_SEGMENT_COLOUR, static_cast<uint16_t>(row_bytes),
                         static_cast<uint16_t>(screen_bytes / 2 - columns), attribute);
        }
    }
    // The cursor is set once per text, after its cells are stored. Halving the offset gives the
    // cell number: 330 / 2 = 165, which is row 2 and column 5 at 80 columns.
    bios_set_cursor(VIDEO_PAGE, static_cast<uint8_t>(position / 2 / columns),
                    static_cast<uint8_t>(position / 2 % columns));
}

// A typical run, as the run's Parts write it.
void typical_run() {
    write_text("\xff\x0f\xdf\xdc\xdf\xdc\xdf  \xff\x0e\xc4\xc4 QVT Boot Image Maker \xc4\xc4\xff\x0f  \xdf\r\n");
    // The literal is split because a hex escape takes every hex digit that follows. Unsplit, the B
    // of "Boot" would become part of the colour byte. The "3" and "Bytes" further down are split
    // for the same reason.
    write_text("\xff\x0f" "Boot sector type: ");
    write_text("Extended\r\n");
    bios_set_cursor_shape(0x2000);
    // Each path is written over the one before: the blanks clear what a longer path left behind,
    // and the CR returns to the row start. The screen ends up with the last path alone, while the
    // line log keeps all three.
    for (const char* path : {"A:\\ONE.SYS", "A:\\TWO.SYS", "A:\\THREE.COM"}) {
        write_text(path);
        write_text("            \r");
    }
    bios_set_cursor_shape(0x0607);
    // The first line feed leaves the row of the last path, the second leaves an empty row above
    // the totals.
    write_text("\r\n\r\n119278 \xff\x0f" "Bytes Copied in \xff\x0e" "3\xff\x0f files\r\n\xff\x0bGood-Bye!\r\n");
}

// What typical_run() must leave in a pipe: the page's bytes as UTF-8, 0xDF becoming U+2580 for
// instance, no colours, and no blanks at the end of a row. The three paths get a line each
// although they shared one screen row.
const char TYPICAL_LOG[] =
    "\xe2\x96\x80\xe2\x96\x84\xe2\x96\x80\xe2\x96\x84\xe2\x96\x80  \xe2\x94\x80\xe2\x94\x80 QVT Boot Image "
    "Maker \xe2\x94\x80\xe2\x94\x80  \xe2\x96\x80\n"
    "Boot sector type: Extended\n"
    "A:\\ONE.SYS\nA:\\TWO.SYS\nA:\\THREE.COM\n\n119278 Bytes Copied in 3 files\nGood-Bye!\n";

// Runs the scenario in a child process between starting and finishing the video service, so page
// state cannot leak from one run to the next. Values read inside the scenario come back through
// the report. NO_COLOR and TERM are given here because both decide whether colour is written.
template <typename Scenario>
ChildResult on_screen(ChildOutput kind, Scenario scenario, int columns = 80, int rows = 25,
                      std::vector<EnvironmentSetting> environment = {{"NO_COLOR", nullptr},
                                                                     {"TERM", "xterm"}}) {
    return run_child(kind, columns, rows, environment, [&](int report) {
        host_video_start();
        scenario(report);
        host_video_finish();
        return 0;
    });
}

// Only CR, LF and the sequences the renderer is allowed: relative moves,
// colours, cursor show and hide. Anything else could be absolute
// positioning, clearing, or a byte that came from the page unconverted.
std::string first_forbidden(const std::string& bytes) {
    // Returns an empty string when all bytes are allowed, otherwise a description of the first
    // offender, so a failed comparison with "" shows what was found and where.
    for (size_t i = 0; i < bytes.size(); ++i) {
        const unsigned char b = static_cast<unsigned char>(bytes[i]);
        // Bytes from 0x80 up pass here because they belong to UTF-8 glyphs.
        if (b == '\r' || b == '\n' || b >= 0x20) {
            if (b == 0x7F) return "DEL at " + std::to_string(i);
            continue;
        }
        // An escape must open a sequence with '['. An ESC as the very last byte is reported too.
        if (b != 0x1B || i + 1 >= bytes.size() || bytes[i + 1] != '[') {
            return "control byte " + std::to_string(b) + " at " + std::to_string(i);
        }
        // Parses parameters and then one final byte. For ESC [1;5H the parameters are "1;5" and
        // the final byte is H, an absolute move, so the result names "[1;5H".
        size_t j = i + 2;
        const bool private_mode = j < bytes.size() && bytes[j] == '?';
        if (private_mode) ++j;
        std::string parameters;
        while (j < bytes.size() && ((bytes[j] >= '0' && bytes[j] <= '9') || bytes[j] == ';')) {
            parameters += bytes[j++];
        }
        if (j >= bytes.size()) return "cut sequence";
        const char final_byte = bytes[j];
        // With '?' the one parameter accepted is 25, cursor hide and show. Without it the final
        // byte alone decides: A up, B down, C right, m colours.
        const bool allowed = private_mode ? parameters == "25" && (final_byte == 'l' || final_byte == 'h')
                                          : final_byte == 'A' || final_byte == 'B' ||
                                                final_byte == 'C' || final_byte == 'm';
        if (!allowed) return "sequence " + bytes.substr(i + 1, j - i) + " at " + std::to_string(i);
        // Continue from the final byte; the loop's own increment steps past it.
        i = j;
    }
    return "";
}

// Shows `bytes` on a tmux terminal of the given size below one line "before".
struct Shown {
    std::string screen;   // visible rows
    std::string all;      // scrollback and visible rows
    std::string colours;  // visible rows with attribute sequences
    // The start values match no position a test expects.
    int column = -1;
    int row = -1;
    bool visible = false;
};

// Replays recorded output on a real terminal, so tests compare what a user would see and not a
// particular choice of sequences. The size should be the one the output was recorded at, since
// wrapping and scrolling depend on it.
Shown show_in_tmux(const std::string& bytes, int columns, int rows) {
    // A writable array, because mkstemp fills in the X characters and the resulting name is used
    // again below.
    char path[] = "/tmp/qvt-screen-XXXXXX";
    const int fd = mkstemp(path);
    EXPECT_GE(fd, 0);
    EXPECT_EQ(write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    close(fd);
    Shown shown;
    TmuxSession session;
    // The line "before" stands for the user's earlier output. It takes row 0, so the replay starts
    // on row 1.
    EXPECT_TRUE(tmux_start(&session, columns, rows, std::string("printf 'before\\n'; cat ") + path));
    int status = -1;
    // Captures wait until cat has ended, or they could show a half-drawn screen. The session must
    // outlive them, so it is stopped last.
    EXPECT_TRUE(tmux_wait_exit(session, &status));
    shown.screen = tmux_capture(session);
    shown.all = tmux_capture(session, false, true);
    shown.colours = tmux_capture(session, true);
    tmux_cursor(session, &shown.column, &shown.row, &shown.visible);
    tmux_stop(session);
    unlink(path);
    return shown;
}

// Pads with empty rows up to `total`, since a capture holds every visible row: seven rows in a
// 12-row terminal get five more line feeds.
std::string lines(std::initializer_list<const char*> rows, int total) {
    std::string text;
    int n = 0;
    for (const char* row : rows) {
        text += row;
        text += '\n';
        ++n;
    }
    for (; n < total; ++n) text += '\n';
    return text;
}

TEST(TerminalScreen, TypicalRunIsDrawnBelowTheUsersLinesInColour) {
    const ChildResult run = on_screen(ChildOutput::Terminal, [](int) { typical_run(); }, 60, 12);
    EXPECT_EQ(first_forbidden(run.output), "");
    const Shown shown = show_in_tmux(run.output, 60, 12);
    EXPECT_EQ(shown.screen,
              lines({"before",
                     "\xe2\x96\x80\xe2\x96\x84\xe2\x96\x80\xe2\x96\x84\xe2\x96\x80  \xe2\x94\x80\xe2\x94\x80 "
                     "QVT Boot Image Maker \xe2\x94\x80\xe2\x94\x80  \xe2\x96\x80",
                     "Boot sector type: Extended", "A:\\THREE.COM", "", "119278 Bytes Copied in 3 files",
                     "Good-Bye!"},
                    12));
    // The shell prompt continues on the row after the report, cursor shown.
    EXPECT_EQ(shown.column, 0);
    // Row 0 is "before", the run's own rows are 1 to 6, and the prompt gets row 7.
    EXPECT_EQ(shown.row, 7);
    EXPECT_TRUE(shown.visible);
    // White frame (97), yellow title (93), light cyan farewell (96).
    EXPECT_NE(shown.colours.find("\x1b[97m\xe2\x96\x80"), std::string::npos) << shown.colours;
    EXPECT_NE(shown.colours.find("\x1b[93m\xe2\x94\x80"), std::string::npos) << shown.colours;
    EXPECT_NE(shown.colours.find("\x1b[96mGood-Bye!"), std::string::npos) << shown.colours;
    // The cursor was hidden during the walk and shown again.
    EXPECT_NE(run.output.find("\x1b[?25l"), std::string::npos);
    // The shorter pattern matches both hide and show, so the two positions agree only if the last
    // cursor sequence is a show.
    EXPECT_EQ(run.output.rfind("\x1b[?25h"), run.output.rfind("\x1b[?25"));
}

TEST(TerminalScreen, ScrollingSendsTheTopRowsToTheScrollback) {
    // "before", eight lines and the empty cursor row make ten rows. Five fit on the terminal, so
    // the other five must be in the scrollback, in order and without repeats.
    const ChildResult run = on_screen(ChildOutput::Terminal, [](int) {
        for (int i = 1; i <= 8; ++i) {
            write_text(("line " + std::to_string(i) + "\r\n").c_str());
        }
    }, 40, 5);
    EXPECT_EQ(first_forbidden(run.output), "");
    const Shown shown = show_in_tmux(run.output, 40, 5);
    EXPECT_EQ(shown.screen, "line 5\nline 6\nline 7\nline 8\n\n");
    EXPECT_EQ(shown.all, "before\nline 1\nline 2\nline 3\nline 4\nline 5\nline 6\nline 7\nline 8\n\n");
    EXPECT_EQ(shown.row, 4);
}

TEST(TerminalScreen, FullRowsWrapAndTheLastCellScrollsAtOnce) {
    const ChildResult run = on_screen(ChildOutput::Terminal, [](int) {
        // Both texts fill their 40-column row exactly, so the cursor must land at column 0 of the
        // next row without an empty row in between.
        write_text(std::string(40, 'a').c_str());
        write_text((std::string(39, 'b') + "c").c_str());
        write_text("\xff\x1f" "blue");  // white on blue, after a scroll
    }, 40, 3);
    const Shown shown = show_in_tmux(run.output, 40, 3);
    // The end of the run gives what follows a line of its own: one scroll more.
    EXPECT_EQ(shown.screen, std::string(39, 'b') + "c\nblue\n\n");
    EXPECT_NE(shown.all.find(std::string(40, 'a') + "\n" + std::string(39, 'b') + "c\nblue\n"), std::string::npos)
        << shown.all;
    // Attribute 0x1F is foreground 15 on background 1: bright white (97) on blue (44).
    EXPECT_NE(shown.colours.find("\x1b[97m\x1b[44mblue"), std::string::npos) << shown.colours;
}

TEST(TerminalScreen, EveryByteValueIsAGlyphNeverAControlByte) {
    const ChildResult run = on_screen(ChildOutput::Terminal, [](int) {
        // Stored directly, since write_text() would act on CR, LF, 0xFF and zero. There are 32
        // values to a row of 160 bytes: 0x41 goes to row 2, column 1, offset 322.
        for (int b = 0; b < 256; ++b) {
            video_store(VIDEO_SEGMENT_COLOUR, static_cast<uint16_t>(b / 32 * 160 + b % 32 * 2),
                        static_cast<uint8_t>(b), 0x07);
        }
        // The values fill rows 0 to 7, so this puts the cursor below them.
        bios_set_cursor(VIDEO_PAGE, 9, 0);
    });
    EXPECT_EQ(first_forbidden(run.output), "");
    const Shown shown = show_in_tmux(run.output, 80, 25);
    // Row 0 holds 0x00-0x1F: ESC (0x1B) is U+2190, BEL (0x07) U+2022.
    EXPECT_NE(shown.screen.find("\xe2\x80\xa2\xe2\x97\x98\xe2\x97\x8b"), std::string::npos);  // 07 08 09
    EXPECT_NE(shown.screen.find("\xe2\x86\x90\xe2\x88\x9f"), std::string::npos);              // 1B 1C
    EXPECT_NE(shown.screen.find("|}~\xe2\x8c\x82"), std::string::npos);                       // 7C-7F
    EXPECT_NE(shown.screen.find("\xe2\x96\x88\xe2\x96\x84\xe2\x96\x8c"), std::string::npos);  // DB-DD
}

// Batch mode stores no cell; the cursor shapes still reach a terminal (the
// cursor may have been hidden before the run), and nothing else does.
TEST(Screen, BatchRunPrintsOnlyTheCursorShapes) {
    for (ChildOutput kind : {ChildOutput::Terminal, ChildOutput::Pipe}) {
        const ChildResult run = on_screen(kind, [](int) {
            bios_set_cursor_shape(0x2000);
            bios_set_cursor_shape(0x0607);
            // Moving the cursor on a page without stored cells must not write line feeds or moves.
            bios_set_cursor(VIDEO_PAGE, 3, 0);
        });
        EXPECT_EQ(run.output, kind == ChildOutput::Terminal ? "\x1b[?25l\x1b[?25h" : "");
    }
}

TEST(TerminalScreen, ColourIsOffForNoColorAndDumbTerminals) {
    struct Case {
        const char* no_colour;
        const char* term;
        bool colour;
    };
    for (const Case& c : {Case{"1", "xterm", false}, Case{nullptr, "dumb", false},
                          Case{"", "xterm", true}, Case{nullptr, nullptr, true}}) {
        const ChildResult run = on_screen(ChildOutput::Terminal, [](int) { typical_run(); }, 80, 25,
                                          {{"NO_COLOR", c.no_colour}, {"TERM", c.term}});
        // Looks in the raw output for a sequence that starts with a reset and goes on with
        // colours. The codes checked in other tests are those tmux reports for its screen.
        EXPECT_EQ(run.output.find("m") != std::string::npos && run.output.find("\x1b[0;") != std::string::npos,
                  c.colour) << (c.no_colour ? c.no_colour : "-") << " " << (c.term ? c.term : "-");
        // Losing colour must not lose text.
        EXPECT_NE(run.output.find("Good-Bye!"), std::string::npos);
    }
}

TEST(Screen, GeometryFollowsTheTerminalWithinTheConsolesBounds) {
    struct Case {
        ChildOutput kind;
        int columns, rows;
        int want_columns, want_rows;
    };
    // 300 by 100 becomes 255 by 64: the width is capped first, and 255 * 64 = 16320 stays under
    // 16384 cells where 65 rows would not. 100 by 200 stops at 128 rows. A size of zero falls back
    // to 80 by 25.
    for (const Case& c : {Case{ChildOutput::Terminal, 132, 43, 132, 43},
                          Case{ChildOutput::Terminal, 300, 100, 255, 64},
                          Case{ChildOutput::Terminal, 100, 200, 100, 128},
                          Case{ChildOutput::Terminal, 0, 0, 80, 25},
                          Case{ChildOutput::Pipe, 0, 0, 80, 25}}) {
        const ChildResult run = on_screen(c.kind, [](int report) {
            report_text(report, std::to_string(bios_columns()) + " " +
                                    std::to_string(bios_rows_minus_one() + 1) + " " +
                                    std::to_string(bios_regen_bytes()) + " " + std::to_string(bios_crt_port()));
        }, c.columns, c.rows);
        int columns = 0, rows = 0, regen = 0, port = 0;
        // Stops here if the child reported fewer than four numbers, so the checks below do not run
        // on the zeros.
        ASSERT_EQ(sscanf(run.report.c_str(), "%d %d %d %d", &columns, &rows, &regen, &port), 4);
        EXPECT_EQ(columns, c.want_columns) << c.columns << "x" << c.rows;
        EXPECT_EQ(rows, c.want_rows) << c.columns << "x" << c.rows;
        EXPECT_LT(columns * rows, 16384);
        EXPECT_LT(regen, 16000);  // the console never switches modes
        EXPECT_EQ(port, 0x3D4);   // a colour adapter
    }
}

TEST(LineLog, TypicalRunLogsOneLinePerRowWithoutEscapes) {
    const ChildResult run = on_screen(ChildOutput::Pipe, [](int) { typical_run(); });
    EXPECT_EQ(run.output, TYPICAL_LOG);
}

TEST(LineLog, FollowsWrapsScrollsEmptyRowsAndTheLastRow) {
    struct Case {
        const char* name;
        std::vector<std::string> texts;
        std::string log;
    };
    std::string thirty;
    std::string thirty_log;
    // Thirty rows on a 25-row page: the rows that scroll off must still be logged, once each.
    for (int i = 1; i <= 30; ++i) {
        thirty += "row " + std::to_string(i) + "\r\n";
        thirty_log += "row " + std::to_string(i) + "\n";
    }
    std::string full_page_log;
    // 25 * 80 characters fill the page to its last cell, which scrolls at once, so "end" starts a
    // row of its own.
    for (int i = 0; i < 25; ++i) full_page_log += std::string(80, 'z') + "\n";
    // Each text is a separate write with a cursor update after it, so the split between texts is
    // part of the case. "short" covers the first five cells of "long text" and leaves "shorttext".
    // Empty rows are logged when text follows below them, but a run that stores no cell logs
    // nothing.
    const std::vector<Case> cases = {
        {"wrap", {std::string(80, 'x') + "tail\r\n"}, std::string(80, 'x') + "\ntail\n"},
        {"scroll", {thirty}, thirty_log},
        {"empty rows", {"\r\n\r\nthird\r\n"}, "\n\nthird\n"},
        {"last row without a line feed", {"one\r\n", "two  "}, "one\ntwo\n"},
        // The row is logged as the screen shows it: what was not overwritten stays.
        {"CR then overwrite", {"long text\r", "short\r\n"}, "long text\nshorttext\n"},
        {"CR inside one text", {"abc\rxy\r\n"}, "abc\nxyc\n"},
        {"LF keeps the column", {"ab\ncd\r\n"}, "ab\n  cd\n"},
        {"last cell of the page", {std::string(25 * 80, 'z'), "end"}, full_page_log + "end\n"},
        {"control glyphs and 0xFF colour byte", {"\x01\x1b\xff\x07!\r\n"}, "\xe2\x98\xba\xe2\x86\x90!\n"},
        {"nothing but cursor moves", {"\r\n\r\n"}, ""},
    };
    for (const Case& c : cases) {
        const ChildResult run = on_screen(ChildOutput::Pipe, [&](int) {
            for (const std::string& text : c.texts) write_text(text.c_str());
        });
        EXPECT_EQ(run.output, c.log) << c.name;
    }
}

TEST(Screen, StoresOutsideThePageAreIgnored) {
    const ChildResult run = on_screen(ChildOutput::Pipe, [](int report) {
        video_store(VIDEO_SEGMENT_COLOUR, 4000, 'x', 0x07);   // one past the last cell
        video_store(VIDEO_SEGMENT_COLOUR, 0xFFFE, 'x', 0x07);
        // From the second row 1920 cells remain, so 2000 would reach 80 cells beyond the page.
        video_scroll(VIDEO_SEGMENT_COLOUR, 160, 2000, 0x07);  // more cells than the page holds
        bios_set_cursor(VIDEO_PAGE, 200, 0);
        // Offset 4000 must read as 0 and not as the 'x' stored there above.
        report_text(report, std::to_string(video_load(VIDEO_SEGMENT_COLOUR, 4000)));
    });
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.report, "0");
    EXPECT_EQ(run.output, "");
}

}  // namespace
