// What the user sees of the command line: the plain log when piped, the
// DOS screen in a real terminal.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

#include "platform/linux/child_process.h"
#include "support/disk_images.h"
#include "support/qvtboot_run.h"
#include "support/terminal.h"

namespace {

// Runs the program two ways and compares what comes out. Captured runs are split into lines and
// compared with whole expected logs; runs inside an 80 by 25 tmux pane are checked from the
// captured screen, its colour codes and its cursor state. The banner and usage rows here serve
// both, so piped and on-screen text must agree. Each pane test starts a session, waits for it to
// exit and only then captures; the fixtures stop it in TearDown. Cursor tests also compare exact
// bytes read from a pseudo-terminal.
const std::vector<std::string> BANNER_LOG = {
    "▀▄▀▄▀▄▀▄▀▄▀▄▀▄▀▄▀▄▀▄▀▄▀▄▀▄▀▄▀▄▀▄▀▄▀▄▀▄▀▄▀▄▀▄▀",
    "▀▄▀ ▀ ▀ ▀ ▀ ▀ ▀ ▀ ▀ ▀ ▀ ▀ ▀ ▀ ▀ ▀ ▀ ▀ ▀ ▀ ▀▄▀",
    "▀▄▀  ────── QVT Boot Image Maker ──────   ▀▄▀",
    "▀▄▀          Version 1.00 (1992)          ▀▄▀",
    "▀▄▀▄▀▄▀▄▀▄▀▄▀▄▀▄▀▄▀▄▀▄▀▄▀▄▀▄▀▄▀▄▀▄▀▄▀▄▀▄▀▄▀▄▀",
    "▀ ▀ ▀ ▀ ▀ ▀ ▀ ▀ ▀ ▀ ▀ ▀ ▀ ▀ ▀ ▀ ▀ ▀ ▀ ▀ ▀ ▀ ▀",
};

const std::vector<std::string> USAGE_LOG = {
    "Usage: QVTBOOT D: [Filename] [/X] [/S] [/R] [/B]",
    "",
    "Filename - Name of boot image. Default = BOOT.QVT",
    "/X       - Assume extended (DOS 4+) boot sector",
    "/S       - Standard boot sector",
    "/R       - Replace existing files",
    "/B       - Batch mode (no screen output)",
};

// A final newline ends the last line and adds no empty one: "a\n\nb\n" gives "a", "", "b". Empty
// text gives no lines at all, which is what the batch mode cases expect as their log.
std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < text.size()) {
        const size_t end = text.find('\n', start);
        lines.push_back(text.substr(start, end == std::string::npos ? std::string::npos : end - start));
        if (end == std::string::npos) {
            break;
        }
        start = end + 1;
    }
    return lines;
}

std::vector<std::string> banner_then(std::vector<std::string> rest) {
    std::vector<std::string> lines = BANNER_LOG;
    lines.insert(lines.end(), rest.begin(), rest.end());
    return lines;
}

// One run and its full expected log. The log is compared as a whole, so an extra, missing or
// reordered line fails the case.
struct LogCase {
    std::vector<std::string> arguments;
    int status;
    std::vector<std::string> log;
};

class PipedCommandLine : public ::testing::TestWithParam<LogCase> {};

TEST_P(PipedCommandLine, GivesTheLineLog) {
    const LogCase& c = GetParam();
    const QvtbootResult r = run_qvtboot(c.arguments);
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.output.find('\x1b'), std::string::npos) << "no escape sequences in the log";
    EXPECT_EQ(lines_of(r.output), c.log);
}

// Options are reported in upper case however they were typed: "/q" comes back as "/Q". Batch mode
// silences the banner and the error text but keeps the exit status, so "/b /q" still ends with 2.
INSTANTIATE_TEST_SUITE_P(
    Statuses, PipedCommandLine,
    ::testing::Values(
        LogCase{{}, 1, banner_then(USAGE_LOG)},
        LogCase{{"/q"}, 2, banner_then({"Invalid option: \"/Q\""})},
        LogCase{{"A:", "/sx"}, 2, banner_then({"Invalid option: \"/SX\""})},
        LogCase{{"@:"}, 1, banner_then({"Please, specify a drive (QVTBOOT [Enter] lists options)"})},
        LogCase{{"/B"}, 1, {}},
        LogCase{{"/b", "/q"}, 2, {}}));

TEST(PipedLog, BannerRowsAre45Characters) {
    for (const std::string& row : BANNER_LOG) {
        // Three bytes per block character in UTF-8, one per space or letter.
        size_t cells = 0;
        for (unsigned char c : row) {
            // UTF-8 continuation bytes have the form 10xxxxxx and are not counted, so a block
            // character (E2 96 80) adds 1, not 3.
            cells += (c & 0xC0) != 0x80;
        }
        EXPECT_LE(cells, 45u);
    }
    // The top row is all block characters, so its size is exact: 45 cells of 3 bytes, 135 in all.
    EXPECT_EQ(BANNER_LOG[0].size(), 45u * 3);
}

class Terminal : public ::testing::Test {
protected:
    // Runs also when an ASSERT leaves the test early, so a started session does not outlive it.
    void TearDown() override { tmux_stop(session); }
    TmuxSession session;
};

TEST_F(Terminal, ShowsTheColouredBannerWhereDosWould) {
    ASSERT_TRUE(tmux_start(&session, 80, 25, std::string("clear; ") + QVTBOOT_BINARY));
    int status = -1;
    ASSERT_TRUE(tmux_wait_exit(session, &status));
    EXPECT_EQ(status, 1);
    const std::vector<std::string> rows = lines_of(tmux_capture(session));
    // Six banner rows and seven usage rows make 13. This must be an ASSERT, since the loops below
    // index rows up to 12.
    ASSERT_GE(rows.size(), 13u);
    for (size_t i = 0; i < BANNER_LOG.size(); ++i) {
        EXPECT_EQ(rows[i], BANNER_LOG[i]) << "row " << i;
    }
    for (size_t i = 0; i < USAGE_LOG.size(); ++i) {
        EXPECT_EQ(rows[6 + i], USAGE_LOG[i]) << "row " << 6 + i;
    }
    // White frame, the title and its rules in yellow, the usage in light cyan.
    const std::string coloured = tmux_capture(session, true);
    EXPECT_NE(coloured.find("\x1b[97m▀▄▀▄"), std::string::npos);
    EXPECT_NE(coloured.find("\x1b[93m────── QVT Boot Image Maker ──────\x1b[97m"), std::string::npos);
    EXPECT_NE(coloured.find("\x1b[96mUsage: QVTBOOT"), std::string::npos);
    EXPECT_TRUE(tmux_cursor_shown(session));
}

TEST_F(Terminal, NoColourWhenAskedForNone) {
    ASSERT_TRUE(tmux_start(&session, 80, 25, std::string("clear; ") + QVTBOOT_BINARY + " /q",
                           {"NO_COLOR=1"}));
    int status = -1;
    ASSERT_TRUE(tmux_wait_exit(session, &status));
    EXPECT_EQ(status, 2);
    const std::string coloured = tmux_capture(session, true);
    // This prefix is shared by the bright colour codes 97, 93 and 96 of the coloured banner, so
    // one search rules them all out.
    EXPECT_EQ(coloured.find("\x1b[9"), std::string::npos);
    EXPECT_NE(coloured.find("Invalid option: \"/Q\""), std::string::npos);
}

TEST_F(Terminal, BatchModePrintsNothingAtAll) {
    ASSERT_TRUE(tmux_start(&session, 80, 25,
                           std::string("clear; printf 'before|'; ") + QVTBOOT_BINARY + " /B 2>/dev/null; printf '|after'"));
    int status = -1;
    ASSERT_TRUE(tmux_wait_exit(session, &status));
    // The two markers touch only if the run put no visible text on standard output between them;
    // standard error is discarded in the command.
    EXPECT_NE(tmux_capture(session).find("before||after"), std::string::npos);
}

// Runs the binary with a new pseudo-terminal as its standard output and
// returns every byte it printed there.
std::string terminal_bytes(const std::vector<std::string>& arguments, const std::string& environment,
                           int* status) {
    const ChildResult run = run_child(ChildOutput::Terminal, 80, 25, {}, [&](int) {
        // putenv keeps the pointer and does not copy, so the string must stay alive until execv
        // replaces the process.
        putenv(const_cast<char*>(environment.c_str()));
        std::vector<char*> argv{const_cast<char*>(QVTBOOT_BINARY)};
        for (const std::string& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        execv(argv[0], argv.data());
        // Reached only when execv fails; 127 is also the shell's status for a command not found.
        return 127;
    });
    *status = run.status;
    return run.output;
}

// Every run that sets a cursor shape ends with the cursor shown, whatever
// the terminal's cursor was before: also when it stops before anything was
// drawn, and in batch mode, where the shapes are the only bytes printed.
struct CursorCase {
    const char* what;
    std::vector<std::string> arguments;  // after the drive and the image
    const char* drive;
    int status;
    const char* batch_bytes;  // with /B: all that reaches the terminal
};

class CursorAtTheEnd : public ::testing::TestWithParam<CursorCase> {
protected:
    void TearDown() override { tmux_stop(session); }
    TmuxSession session;
};

TEST_P(CursorAtTheEnd, IsShown) {
    const CursorCase& c = GetParam();
    TempDir dir;
    const std::string disk = dir.file("disk.img");
    make_fat_image(disk, 1440);
    add_file(disk, "HELLO.TXT", "hello");
    const std::string environment = "QVTBOOT_DRIVE_A=" + disk;
    for (const bool batch : {false, true}) {
        // Each pass writes its own image: without /R, a file left by the first pass would make the
        // second one stop.
        const std::string image = dir.file(batch ? "BATCH.QVT" : "SHOWN.QVT");
        // The cursor is hidden before the run starts, so finding it shown afterwards proves that
        // the run itself showed it.
        std::string command = "clear; printf '\\033[?25l'; " + environment + " " + QVTBOOT_BINARY + " " +
                              c.drive + " " + image + (batch ? " /B" : "");
        for (const std::string& a : c.arguments) command += " " + a;
        ASSERT_TRUE(tmux_start(&session, 80, 25, command));
        int status = -1;
        ASSERT_TRUE(tmux_wait_exit(session, &status));
        EXPECT_EQ(status, c.status) << c.what;
        EXPECT_TRUE(tmux_cursor_shown(session)) << c.what << (batch ? " /B" : "");
        tmux_stop(session);
        // A fresh session for the next pass, and nothing stale for TearDown to stop after the last
        // one.
        session = TmuxSession{};
    }
    std::vector<std::string> arguments{c.drive, dir.file("BYTES.QVT"), "/B"};
    arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
    int status = -1;
    // The call fills in status as well, so the status check has to follow in a later statement.
    EXPECT_EQ(terminal_bytes(arguments, environment, &status), c.batch_bytes) << c.what;
    EXPECT_EQ(status, c.status) << c.what;
}

// A complete batch run prints hide (?25l), then show (?25h). The refused one prints show alone, as
// only drive A is set in the environment.
INSTANTIATE_TEST_SUITE_P(
    Runs, CursorAtTheEnd,
    ::testing::Values(
        CursorCase{"complete", {}, "A:", 0, "\x1b[?25l\x1b[?25h"},
        // C: names no drive: the boot sector read fails before the cursor is hidden.
        CursorCase{"boot sector refused", {}, "C:", 5, "\x1b[?25h"}));

}  // namespace
