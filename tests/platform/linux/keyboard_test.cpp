// The keyboard on a pseudo-terminal that is the controlling terminal of a
// forked child: which bytes are keys, which are dropped, and that the
// terminal is put back.
#include <gtest/gtest.h>
#include <time.h>

#include <cstdio>
#include <string>

#include "platform/keyboard.h"
#include "platform/linux/child_process.h"
#include "platform/linux/keyboard.h"

namespace {

// The monotonic clock keeps a change of the wall clock from stretching or cutting the time windows
// measured with it.
long long now_ms() {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return t.tv_sec * 1000LL + t.tv_nsec / 1000000;
}

// Reports "first poll: yes|no", then every key read within 300 ms, in hex.
int collect_keys(int report) {
    host_keyboard_start();
    // This poll comes before the "r" report, so it sees only what was typed before the run: "ab"
    // typed ahead gives first:yes, an empty `before` gives first:no.
    const bool first = bios_key_waiting();
    termios during{};
    // /dev/tty names the controlling terminal whatever the standard streams are, and reading its
    // modes after the start shows those in force during the run.
    const int tty = open("/dev/tty", O_RDONLY | O_NOCTTY);
    tcgetattr(tty, &during);
    std::string text = first ? "first:yes" : "first:no";
    // If line input, echo or signal keys are still on, the added text makes the report differ from
    // the expected keys in every case.
    if ((during.c_lflag & (ICANON | ECHO | ISIG)) != 0) text += " modes:not-raw";
    report_text(report, "r");
    const long long end = now_ms() + 300;
    while (now_ms() < end) {
        if (bios_key_waiting()) {
            char key[8];
            snprintf(key, sizeof key, " %04X", bios_read_key());
            text += key;
        } else {
            // The pause is taken only when no key waits, so keys that are already queued are read
            // back to back.
            usleep(5000);
        }
    }
    host_keyboard_restore();
    report_text(report, text);
    return 0;
}

TEST(Keyboard, LoneEscIsTheEscKeyAndSequencesAreDroppedWhole) {
    struct Case {
        const char* name;
        std::string before;  // typed before the run
        std::string after;   // typed during the run
        std::string keys;
    };
    const Case cases[] = {
        {"typed ahead", "ab", "", "first:yes 0061 0062"},
        {"ESC typed ahead", "\x1b", "", "first:yes 011B"},
        {"lone ESC", "", "\x1b", "first:no 011B"},
        {"arrow key", "", "\x1b[A", "first:no"},
        {"arrow with modifiers between keys", "", "x\x1b[1;5Dy", "first:no 0078 0079"},
        {"function key (SS3)", "", "\x1bOP", "first:no"},
        {"Alt combination", "", "\x1bx", "first:no"},
        {"ESC after an arrow", "", "\x1b[B\x1b", "first:no 011B"},
        {"ESC twice", "", "\x1b\x1b", "first:no 011B 011B"},
        // Ctrl-C stops a run as ESC does; the other signal keys are plain keys.
        {"Ctrl-C is ESC", "", "\x03\x1c\x1a", "first:no 011B 001C 001A"},
    };
    for (const Case& c : cases) {
        const TerminalChild child = run_with_terminal(c.before, c.after, collect_keys);
        EXPECT_EQ(child.result.status, 0) << c.name;
        EXPECT_EQ(child.result.report, c.keys) << c.name;
        EXPECT_EQ(child.after_run.c_lflag, child.before_run.c_lflag) << c.name;
    }
}

TEST(Keyboard, WithoutAControllingTerminalNoKeyEverWaits) {
    const ChildResult run = run_child(ChildOutput::Pipe, 0, 0, {}, [](int report) {
        setsid();  // no controlling terminal from here on
        host_keyboard_start();
        const long long start = now_ms();
        const bool waiting = bios_key_waiting();
        const uint16_t key = bios_read_key();
        host_keyboard_restore();
        // Reading a key with none waiting must give 0 instead of blocking, and start, poll, read
        // and restore together must take less than 100 ms.
        report_text(report, std::string(waiting ? "waiting" : "none") + " " + std::to_string(key) +
                                (now_ms() - start < 100 ? " fast" : " slow"));
        return 0;
    });
    EXPECT_EQ(run.report, "none 0 fast");
}

TEST(Keyboard, ABackgroundRunLeavesTheTerminalAlone) {
    const TerminalChild child = run_with_terminal("", "k", [](int report) {
        // A process group of its own is not the terminal's foreground job.
        const pid_t worker = fork();
        if (worker == 0) {
            // The new group has only the worker in it, while the parent's group stays in the
            // foreground. A change of terminal modes from here would by default stop the worker
            // with SIGTTOU.
            setpgid(0, 0);
            host_keyboard_start();
            const bool waiting = bios_key_waiting();
            host_keyboard_restore();
            _exit(waiting ? 1 : 0);
        }
        int raw = 0;
        // WUNTRACED makes the wait return for a stopped worker too; without it a stop would hang
        // the test instead of being reported.
        waitpid(worker, &raw, WUNTRACED);
        report_text(report, "r");
        // "0" means the worker ran to its end and saw no key, "1" that it saw one.
        report_text(report, WIFEXITED(raw) ? std::to_string(WEXITSTATUS(raw)) : "stopped");
        return 0;
    });
    EXPECT_EQ(child.result.report, "0");
    EXPECT_EQ(child.after_run.c_lflag, child.before_run.c_lflag);
}

}  // namespace
