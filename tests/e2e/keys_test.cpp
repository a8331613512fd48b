// The keyboard in a real terminal: ESC stops a run and leaves no image.
#include <gtest/gtest.h>

#include <string>

#include "support/disk_images.h"
#include "support/qvtboot_run.h"
#include "support/terminal.h"

namespace {

TEST(Keys, EscTypedAheadStopsAtTheFirstTransfer) {
    TempDir dir;
    const std::string disk = dir.file("disk.img");
    make_fat_image(disk, 1440, {"-n", "ESC"});
    add_file(disk, "FIRST.SYS", patterned_bytes(40000, 7));
    TmuxSession session;
    // The key reaches the terminal while the shell sleeps, before the run begins.
    ASSERT_TRUE(tmux_start(&session, 80, 25,
                           std::string("clear; sleep 1; ") + QVTBOOT_BINARY + " A: " + dir.path + "/BOOT.QVT",
                           {"QVTBOOT_DRIVE_A=" + disk}));
    tmux_send_keys(session, {"x", "Up", "Escape"});
    int status = -1;
    ASSERT_TRUE(tmux_wait_exit(session, &status));
    EXPECT_EQ(status, 255);
    const std::string screen = tmux_capture(session);
    EXPECT_NE(screen.find("A:\\FIRST.SYS\nInterrupted by ESC"), std::string::npos) << screen;
    EXPECT_NE(tmux_capture(session, true).find("\x1b[91mInterrupted by ESC"), std::string::npos);
    EXPECT_EQ(directory_names(dir.path), std::vector<std::string>{"disk.img"});
    int column = -1;
    int row = -1;
    bool visible = false;
    ASSERT_TRUE(tmux_cursor(session, &column, &row, &visible));
    EXPECT_TRUE(visible);
    tmux_stop(session);
}

TEST(Keys, OtherKeysAreDroppedAndTheRunGoesOn) {
    TempDir dir;
    const std::string disk = dir.file("disk.img");
    make_fat_image(disk, 1440, {"-n", "KEYS"});
    add_file(disk, "FIRST.SYS", patterned_bytes(40000, 7));
    TmuxSession session;
    ASSERT_TRUE(tmux_start(&session, 80, 25,
                           std::string("clear; sleep 1; ") + QVTBOOT_BINARY + " A: " + dir.path + "/BOOT.QVT",
                           {"QVTBOOT_DRIVE_A=" + disk}));
    tmux_send_keys(session, {"x", "Up", "F5", "M-x"});
    int status = -1;
    ASSERT_TRUE(tmux_wait_exit(session, &status));
    EXPECT_EQ(status, 0);
    EXPECT_NE(tmux_capture(session).find("40545 Bytes Copied in 1 files"), std::string::npos);
    tmux_stop(session);
}

}  // namespace
