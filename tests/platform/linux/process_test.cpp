// Process start and end: signals, and the terminal put back on every way out.
#include <gtest/gtest.h>
#include <limits.h>
#include <signal.h>
#include <string.h>

#include <iterator>
#include <string>

#include "platform/linux/child_process.h"
#include "platform/linux/process.h"
#include "platform/keyboard.h"
#include "platform/process.h"
#include "platform/video.h"

namespace {

constexpr tcflag_t RUN_MODES = ICANON | ECHO | ISIG;

// Starts the platform, shows a progress path with the cursor hidden, as a
// run does during the root-directory walk.
void start_walk() {
    host_start();
    const char path[] = "A:\\ONE.SYS";
    for (int i = 0; path[i] != 0; ++i) {
        video_store(VIDEO_SEGMENT_COLOUR, static_cast<uint16_t>(i * 2), static_cast<uint8_t>(path[i]), 0x0E);
    }
    bios_set_cursor_shape(0x2000);
    bios_set_cursor(VIDEO_PAGE, 0, 0);
}

// SIGTERM, SIGHUP and every other signal whose default action ends the
// process without a crash behind it.
TEST(Process, StopSignalsEndTheRunCleanly) {
    for (int stop : {SIGTERM, SIGHUP, SIGUSR1, SIGUSR2, SIGALRM, SIGVTALRM, SIGPROF, SIGIO, SIGPWR, SIGXCPU,
                     SIGSTKFLT, SIGRTMIN, SIGRTMAX}) {
        const TerminalChild child = run_with_terminal("", "", [stop](int report) {
            start_walk();
            report_text(report, "r");
            kill(getpid(), stop);
            for (;;) pause();
            return 0;
        });
        EXPECT_EQ(child.result.status, 128 + stop);
        const std::string& out = child.result.output;
        // The cursor shown again, and the prompt on a line of its own (the
        // terminal adds a CR to each LF).
        const size_t shown = out.rfind("\x1b[?25h");
        ASSERT_NE(shown, std::string::npos) << stop;
        EXPECT_EQ(out.substr(shown + 6), "\r\r\n") << stop;
        EXPECT_NE(out.find("A:\\ONE.SYS"), std::string::npos);
        EXPECT_EQ(child.after_run.c_lflag & RUN_MODES, child.before_run.c_lflag & RUN_MODES) << stop;
    }
}

// A crash is a fault to be seen, not a stop: the platform leaves these
// signals as it found them (the default, or the sanitizer's report).
TEST(Process, CrashSignalsAreLeftAlone) {
    const ChildResult child = run_child(ChildOutput::Pipe, 80, 25, {}, [](int report) {
        const int crashes[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT, SIGSYS, SIGTRAP};
        struct sigaction before[std::size(crashes)];
        for (size_t i = 0; i < std::size(crashes); ++i) sigaction(crashes[i], nullptr, &before[i]);
        host_start();
        for (size_t i = 0; i < std::size(crashes); ++i) {
            struct sigaction after {};
            sigaction(crashes[i], nullptr, &after);
            if (after.sa_handler != before[i].sa_handler) report_text(report, strsignal(crashes[i]));
        }
        return 0;
    });
    EXPECT_EQ(child.status, 0);
    EXPECT_EQ(child.report, "");
}

TEST(Process, QuitStopBrokenPipesAndFileSizeSignalsAreIgnored) {
    const TerminalChild child = run_with_terminal("", "", [](int report) -> int {
        start_walk();
        report_text(report, "r");
        for (int s : {SIGQUIT, SIGTSTP, SIGPIPE, SIGXFSZ}) raise(s);
        dos_exit(3);
    });
    EXPECT_EQ(child.result.status, 3);
}

// SIGINT (a kill -INT, or Ctrl-C where the terminal keeps its signal keys)
// ends nothing by itself: the next poll finds ESC.
TEST(Process, InterruptIsAnEscAtTheNextPoll) {
    const TerminalChild child = run_with_terminal("", "", [](int report) -> int {
        start_walk();
        report_text(report, "r");
        const bool before = bios_key_waiting();
        raise(SIGINT);
        const bool waiting = bios_key_waiting();
        report_text(report, before ? "before" : waiting && bios_read_key() == KEY_ESCAPE ? "esc" : "none");
        dos_exit(3);
    });
    EXPECT_EQ(child.result.status, 3);
    EXPECT_EQ(child.result.report, "esc");
}

TEST(Process, EndingPutsTheTerminalBack) {
    const TerminalChild child = run_with_terminal("", "", [](int report) -> int {
        start_walk();
        report_text(report, "r");
        dos_exit(5);
    });
    EXPECT_EQ(child.result.status, 5);
    const std::string& out = child.result.output;
    EXPECT_NE(out.rfind("\x1b[?25h"), std::string::npos);
    EXPECT_GT(out.rfind("\x1b[?25h"), out.rfind("\x1b[?25l"));
    EXPECT_EQ(child.after_run.c_lflag & RUN_MODES, child.before_run.c_lflag & RUN_MODES);
}

TEST(Process, ProgramPathIsTheAbsolutePathOfTheExecutable) {
    char expected[PATH_MAX] = {};
    ASSERT_GT(readlink("/proc/self/exe", expected, sizeof expected - 1), 0);
    EXPECT_STREQ(host_program_path(), expected);
    EXPECT_EQ(host_program_path()[0], '/');
}

}  // namespace
