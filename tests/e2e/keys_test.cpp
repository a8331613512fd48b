// The keyboard in a real terminal: ESC stops a run and leaves no image.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/disk_images.h"
#include "support/qvtboot_run.h"
#include "support/terminal.h"

namespace {

// A one-file diskette captured in tmux; the keys reach the terminal while
// the shell sleeps, before the run begins, and wait for its first poll.
class Keys : public ::testing::Test {
protected:
    void SetUp() override {
        disk = dir.file("disk.img");
        make_fat_image(disk, 1440, {"-n", "KEYS"});
        add_file(disk, "FIRST.SYS", patterned_bytes(40000, 7));
    }
    void TearDown() override { tmux_stop(session); }

    int run_with_keys(const std::vector<std::string>& keys) {
        const std::string command =
            std::string("clear; sleep 1; ") + QVTBOOT_BINARY + " A: " + dir.path + "/BOOT.QVT";
        if (!tmux_start(&session, 80, 25, command, {"QVTBOOT_DRIVE_A=" + disk})) {
            return -1;
        }
        tmux_send_keys(session, keys);
        int status = -1;
        return tmux_wait_exit(session, &status) ? status : -1;
    }

    TempDir dir;
    std::string disk;
    TmuxSession session;
};

TEST_F(Keys, EscBehindOtherKeysStopsAtTheFirstTransfer) {
    EXPECT_EQ(run_with_keys({"x", "Up", "Escape"}), 255);
    const std::string screen = tmux_capture(session);
    EXPECT_NE(screen.find("A:\\FIRST.SYS\nInterrupted by ESC"), std::string::npos) << screen;
    EXPECT_NE(tmux_capture(session, true).find("\x1b[91mInterrupted by ESC"), std::string::npos);
    EXPECT_EQ(directory_names(dir.path), std::vector<std::string>{"disk.img"});
    EXPECT_TRUE(tmux_cursor_shown(session));
}

TEST_F(Keys, OtherKeysAreDroppedAndTheRunGoesOn) {
    EXPECT_EQ(run_with_keys({"x", "Up", "F5", "M-x"}), 0);
    EXPECT_NE(tmux_capture(session).find("40545 Bytes Copied in 1 files"), std::string::npos);
}

}  // namespace
