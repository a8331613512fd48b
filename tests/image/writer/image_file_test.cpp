// The image file: creation under the replace policy, write and close
// failures, the ESC poll, and the fatal stop that leaves no image behind.
#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <map>
#include <string>
#include <vector>

#include "fake/fake_platform.h"
#include "image/writer/image_file.h"
#include "settings/run_settings.h"

namespace {

const std::string IMAGE = "BOOT.QVT";
constexpr uint16_t ESC = 0x011B;

// What a fatal stop must leave: no image, the normal cursor last, and the
// image closed, then deleted, right before the end.
void expect_stopped(int status) {
    EXPECT_EQ(fake.files.count(IMAGE), 0u);
    ASSERT_FALSE(fake.shapes.empty());
    EXPECT_EQ(fake.shapes.back(), 0x0607);
    const std::vector<std::string>& log = fake.log;
    ASSERT_GE(log.size(), 4u);
    const size_t n = log.size();
    EXPECT_EQ(log[n - 1], "exit " + std::to_string(status));
    EXPECT_EQ(log[n - 2], "shape 1543");
    EXPECT_EQ(log[n - 3], "delete " + IMAGE);
    EXPECT_EQ(log[n - 4], "close");
}

struct CreateCase {
    const char* what;
    bool existing;
    uint8_t existing_attributes;
    bool replace;
    uint16_t create_error;  // 0: none
    int status;
    std::string message;    // row 6, under the banner; "" when the run completes
    bool old_file_kept;
};

class Create : public ::testing::TestWithParam<CreateCase> {};

TEST_P(Create, FollowsTheReplacePolicy) {
    const CreateCase& c = GetParam();
    fake_reset();
    fake_drive_a();
    const std::vector<uint8_t> old = fake_bytes(700, 9);
    if (c.existing) {
        fake.files[IMAGE] = FakeHostFile{old, c.existing_attributes};
    }
    fake.create_error = c.create_error;
    std::vector<std::string> arguments = {"A:"};
    if (c.replace) {
        arguments.push_back("/R");
    }
    EXPECT_EQ(fake_run(arguments), c.status) << c.what;
    EXPECT_EQ(fake_row_trimmed(6), c.message) << c.what;
    if (c.old_file_kept) {
        ASSERT_EQ(fake.files.count(IMAGE), 1u);
        EXPECT_EQ(fake.files[IMAGE].data, old) << c.what;
    }
    if (c.status == 0) {
        EXPECT_EQ(fake.files[IMAGE].data.size(), 513u) << c.what;
        EXPECT_EQ(fake.files[IMAGE].attributes, 0x20) << c.what;
    }
    if (c.status == 3 && !c.existing) {
        EXPECT_EQ(fake.files.count(IMAGE), 0u) << c.what;
    }
    if (c.status == 3) {
        // No fatal stop: nothing was created, so nothing is deleted.
        for (const std::string& entry : fake.log) {
            EXPECT_EQ(entry.rfind("delete", 0), std::string::npos) << c.what;
        }
    }
    if (c.replace) {
        // The attributes are cleared before the creation, never after.
        const auto attributes = std::find(fake.log.begin(), fake.log.end(), "attributes " + IMAGE);
        const auto create = std::find(fake.log.begin(), fake.log.end(), "create " + IMAGE);
        ASSERT_NE(attributes, fake.log.end()) << c.what;
        EXPECT_EQ(attributes + 1, create) << c.what;
    }
}

const std::string EXISTS = IMAGE + " already exists (use /R to overwrite)";
const std::string CANT = "Can't create " + IMAGE;

INSTANTIATE_TEST_SUITE_P(
    Policy, Create,
    ::testing::Values(
        CreateCase{"existing, no /R", true, 0x20, false, 0, 3, EXISTS, true},
        CreateCase{"existing read-only, no /R", true, 0x21, false, 0, 3, EXISTS, true},
        CreateCase{"network duplicate name", false, 0, false, 0x34, 3, EXISTS, false},
        CreateCase{"network duplicate redirection", false, 0, false, 0x55, 3, EXISTS, false},
        CreateCase{"access denied", false, 0, false, 0x05, 3, CANT, false},
        CreateCase{"with /R even 'exists' is a failure to create", false, 0, true, 0x50, 3, CANT,
                   false},
        CreateCase{"/R over read-only", true, 0x21, true, 0, 0, "Boot sector type: Extended", false},
        CreateCase{"/R over hidden system", true, 0x27, true, 0, 0, "Boot sector type: Extended",
                   false},
        CreateCase{"/R, no file yet", false, 0, true, 0, 0, "Boot sector type: Extended", false}));

TEST(CreateFailure, ReplaceThatFailsLeavesTheOldFileWritable) {
    fake_reset();
    fake_drive_a();
    fake.files[IMAGE] = FakeHostFile{fake_bytes(10), 0x27};
    fake.create_error = 0x05;
    EXPECT_EQ(fake_run({"A:", "/R"}), 3);
    EXPECT_EQ(fake_row_trimmed(6), CANT);
    EXPECT_EQ(fake.files[IMAGE].attributes, 0x20);
    EXPECT_EQ(fake.files[IMAGE].data, fake_bytes(10));
}

TEST(CreateFailure, APathThatWasCutIsNeverCreated) {
    fake_reset();
    fake_drive_a();
    const std::string directory(IMAGE_PATH_SIZE + 10, 'D');
    EXPECT_EQ(fake_run({"A:", "/B"}, {"QVTFILES=" + directory}), 3);
    EXPECT_TRUE(fake.files.empty());
    for (const std::string& entry : fake.log) {
        EXPECT_EQ(entry.find("create"), std::string::npos) << entry;
    }
    // The same for a direct call with /R: not even the attributes are touched.
    fake_core_reset();
    EXPECT_EQ(create_image("/x/BOOT.QVT", true, true), 3);
    EXPECT_TRUE(fake.log.empty());
    EXPECT_EQ(fake_row_trimmed(0), "Can't create /x/BOOT.QVT");
}

// A file that took the image's name during the run: the host's commit says
// "exists". Without /R that is the exists message and status 3; with /R the
// commit cannot say so, and any failure is a write error.
TEST(CommitFailure, NameTakenDuringTheRun) {
    for (const bool replace : {false, true}) {
        fake_reset();
        fake_drive_a({{"ONE.SYS", 0x20, 0, 0, fake_bytes(100, 1)}});
        fake.commit_error = DOS_ERROR_FILE_EXISTS;
        const std::vector<std::string> arguments =
            replace ? std::vector<std::string>{"A:", "/R"} : std::vector<std::string>{"A:"};
        EXPECT_EQ(fake_run(arguments), replace ? 7 : 3);
        EXPECT_EQ(fake_row_trimmed(8), replace ? "Error writing boot file"
                                               : "BOOT.QVT already exists (use /R to overwrite)");
        expect_stopped(replace ? 7 : 3);
    }
}

// A full disk or quota that the host learns of only when it flushes or
// closes the image (delayed allocation) is a full disk all the same.
TEST(CommitFailure, DiskFullAtTheFlushOrTheCloseIsOutOfDiskSpace) {
    for (const bool at_close : {false, true}) {
        for (const bool replace : {false, true}) {
            fake_reset();
            fake_drive_a({{"ONE.SYS", 0x20, 0, 0, fake_bytes(100, 1)}});
            (at_close ? fake.close_error : fake.commit_error) = DOS_ERROR_DISK_FULL;
            const std::vector<std::string> arguments =
                replace ? std::vector<std::string>{"A:", "/R"} : std::vector<std::string>{"A:"};
            EXPECT_EQ(fake_run(arguments), 6) << at_close << replace;
            EXPECT_EQ(fake_row_trimmed(8), "Out of disk space") << at_close << replace;
            expect_stopped(6);
        }
    }
}

// A failure after the image exists, and what the screen shows for it.
struct StopCase {
    const char* what;
    uint64_t disk_space;
    int write_error_at_piece;
    bool commit_fails;
    bool close_fails;
    std::deque<uint16_t> keys;
    std::map<size_t, std::vector<uint16_t>> keys_after_piece;
    int status;
    std::string message;  // row 8, under the progress line
};

class Stop : public ::testing::TestWithParam<StopCase> {};

TEST_P(Stop, RemovesTheImage) {
    const StopCase& c = GetParam();
    fake_reset();
    // 119,278 bytes in all: the finish writes two pieces.
    fake_drive_a({{"ONE.SYS", 0x27, 0, 0, fake_bytes(33430, 1)},
                  {"TWO.SYS", 0x27, 0, 0, fake_bytes(37394, 2)},
                  {"THREE.COM", 0x20, 0, 0, fake_bytes(47845, 3)}});
    fake.disk_space = c.disk_space;
    fake.write_error_at_piece = c.write_error_at_piece;
    fake.commit_fails = c.commit_fails;
    fake.close_fails = c.close_fails;
    fake.keys = c.keys;
    fake.keys_after_piece = c.keys_after_piece;
    EXPECT_EQ(fake_run({"A:"}), c.status) << c.what;
    EXPECT_EQ(fake_row_trimmed(8), c.message) << c.what;
    expect_stopped(c.status);
}

INSTANTIATE_TEST_SUITE_P(
    Failures, Stop,
    ::testing::Values(
        StopCase{"disk full in the first piece", 1000, 0, false, false, {}, {}, 6,
                 "Out of disk space"},
        StopCase{"disk full in the last piece", 65535 + 100, 0, false, false, {}, {}, 6,
                 "Out of disk space"},
        StopCase{"write error", UINT64_MAX, 2, false, false, {}, {}, 7, "Error writing boot file"},
        // A failed commit or close must not end in a report of success.
        StopCase{"commit fails", UINT64_MAX, 0, true, false, {}, {}, 7, "Error writing boot file"},
        StopCase{"close fails", UINT64_MAX, 0, false, true, {}, {}, 7, "Error writing boot file"},
        StopCase{"ESC behind other keys", UINT64_MAX, 0, false, false, {0x1E61, 0x001B, ESC, 0x3062},
                 {}, 255, "Interrupted by ESC"},
        StopCase{"ESC during the final flush", UINT64_MAX, 0, false, false, {}, {{1, {ESC}}}, 255,
                 "Interrupted by ESC"}));

TEST(Escape, KeysBeforeEscapeAreDroppedAndTheMessageIsLightRed) {
    fake_reset();
    fake_drive_a({{"IO.SYS", 0x27, 0, 0, fake_bytes(100)}});
    fake.keys = {0x1E61, 0x3062, ESC, 0x2064};
    EXPECT_EQ(fake_run({"A:"}), 255);
    EXPECT_EQ(fake.keys_read, 3u);
    EXPECT_EQ(fake.keys, std::deque<uint16_t>{0x2064});
    // The first poll comes before the first read: nothing was read or written.
    EXPECT_TRUE(fake.reads.empty());
    EXPECT_TRUE(fake.pieces.empty());
    EXPECT_EQ(fake_row_trimmed(8), "Interrupted by ESC");
    EXPECT_EQ(fake_attribute(8, 0), 0x0C);
    EXPECT_EQ(fake_attribute(8, 17), 0x0C);
    expect_stopped(255);
}

TEST(Escape, AQueueWithoutEscapeIsEmptiedAndTheRunGoesOn) {
    fake_reset();
    fake_drive_a({{"IO.SYS", 0x27, 0, 0, fake_bytes(100)}});
    // 0x001B: the character of ESC with another scan code is just a key.
    fake.keys = {0x1E61, 0x001B, 0x011C, 0x1B1B};
    // The smallest buffer writes a piece per commit, so a key that arrives
    // after the first piece meets the next poll.
    fake.free_paragraphs = 64;
    fake.keys_after_piece = {{1, {0x001B}}};
    EXPECT_EQ(fake_run({"A:"}), 0);
    EXPECT_TRUE(fake.keys.empty());
    EXPECT_EQ(fake.keys_read, 5u);
    EXPECT_EQ(fake.files[IMAGE].data.size(), 513u + 32 + 100);
    EXPECT_EQ(fake.shapes.back(), 0x0607);
}

TEST(Escape, BatchStopsTheSameWayWithNothingShown) {
    fake_reset();
    fake_drive_a({{"IO.SYS", 0x27, 0, 0, fake_bytes(100)}});
    fake.keys = {ESC};
    EXPECT_EQ(fake_run({"A:", "/B"}), 255);
    for (int row = 0; row < 25; ++row) {
        EXPECT_EQ(fake_row_trimmed(row), "") << row;
    }
    expect_stopped(255);
}

}  // namespace
