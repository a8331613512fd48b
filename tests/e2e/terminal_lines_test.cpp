// How a run ends on a real terminal and in a pipe: every message ends its
// line, the reason on standard error stands on a line of its own, and what
// follows the run (the shell's prompt) too; Ctrl-C stops a capture as ESC
// does.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/disk_images.h"
#include "support/process.h"
#include "support/qvtboot_run.h"
#include "support/terminal.h"

namespace {

constexpr int COLUMNS = 200;  // no line of these tests wraps
constexpr int ROWS = 30;

class TerminalLines : public ::testing::Test {
protected:
    void SetUp() override {
        disk = dir.file("disk.img");
        make_fat_image(disk, 1440);
        add_file(disk, "FIRST.SYS", patterned_bytes(40000, 7));
    }
    void TearDown() override { tmux_stop(session); }

    // `before` runs ahead of qvtboot in the pane; "[end N]" follows it.
    std::string run(const std::string& before, const std::string& arguments, const std::string& drive,
                    const std::vector<std::string>& keys = {}, int* status = nullptr) {
        const std::string command = "clear; " + before + QVTBOOT_BINARY + " " + arguments + "; echo \"[end $?]\"";
        if (!tmux_start(&session, COLUMNS, ROWS, command, {"QVTBOOT_DRIVE_A=" + drive})) return "";
        if (!keys.empty()) {
            // Sent once the pane's own settings are made.
            EXPECT_TRUE(tmux_wait_for_text(session, "[ready]")) << tmux_capture(session);
            tmux_send_keys(session, keys);
        }
        int shell_status = -1;
        tmux_wait_exit(session, &shell_status);
        const std::string screen = tmux_capture(session);
        if (status != nullptr) {
            const size_t at = screen.find("[end ");
            *status = at == std::string::npos ? -1 : std::stoi(screen.substr(at + 5));
        }
        return screen;
    }

    TempDir dir;
    std::string disk;
    TmuxSession session;
};

TEST_F(TerminalLines, TheReasonStandsOnItsOwnLineAfterTheScreensLastMessage) {
    const std::string missing = dir.file("missing.img");
    std::string screen = run("", "A: " + dir.file("x.qvt"), missing);
    EXPECT_NE(screen.find("\nError reading boot sector\nqvtboot: A: (" + missing +
                          "): cannot open: No such file or directory\n[end 5]\n"),
              std::string::npos)
        << screen;
    tmux_stop(session);

    write_host_file(dir.file("taken.qvt"), "taken");
    screen = run("", "A: " + dir.file("taken.qvt"), disk);
    EXPECT_NE(screen.find("taken.qvt already exists (use /R to overwrite)\nqvtboot: cannot create " +
                          dir.file("taken.qvt") + ": File exists\n[end 3]\n"),
              std::string::npos)
        << screen;
}

TEST_F(TerminalLines, InAPipeTooEachLineEnds) {
    write_host_file(dir.file("taken.qvt"), "taken");
    const ProcessResult r = run_program(
        {"sh", "-c", std::string("exec '") + QVTBOOT_BINARY + "' A: '" + dir.file("taken.qvt") + "' 2>&1"},
        {"QVTBOOT_DRIVE_A=" + disk});
    EXPECT_EQ(r.status, 3);
    EXPECT_NE(r.out.find("(use /R to overwrite)\nqvtboot: cannot create "), std::string::npos) << r.out;
    EXPECT_EQ(r.out.back(), '\n');
}

// The keys wait in the terminal's queue for the run's first poll; signal
// keys are off in the pane, so that Ctrl-C reaches qvtboot as its byte, as
// it does during a run, and not the shell before it.
TEST_F(TerminalLines, EscAndCtrlCStopTheCaptureAndThePromptHasALineOfItsOwn) {
    for (const char* key : {"Escape", "C-c"}) {
        int status = -1;
        const std::string screen =
            run("stty -isig; echo '[ready]'; sleep 1; ", "A: " + dir.file("BOOT.QVT"), disk, {key}, &status);
        EXPECT_EQ(status, 255) << key << "\n" << screen;
        EXPECT_NE(screen.find("A:\\FIRST.SYS\nInterrupted by ESC\n[end 255]"), std::string::npos)
            << key << "\n" << screen;
        EXPECT_EQ(directory_names(dir.path), std::vector<std::string>{"disk.img"}) << key;
        tmux_stop(session);
    }
}

}  // namespace
