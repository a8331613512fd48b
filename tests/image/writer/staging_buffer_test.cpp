// The staging buffer: its size from the largest free block, when an advance
// writes the buffer out, the window-bounded pieces, and each byte moved once in and once out.
#include <gtest/gtest.h>

#include <numeric>
#include <string>
#include <vector>

#include "fake/fake_platform.h"
#include "image/writer/image_file.h"
#include "image/writer/staging_buffer.h"
#include "settings/run_settings.h"

namespace {

// Checks the staging buffer at two levels. The narrow tests acquire a buffer of a chosen size,
// place bytes at its cursor and compare the pieces that reach the fake image file with the bytes
// staged. The wide ones run the whole program on a fake drive and check reads, pieces and the
// finished image together. State lives in the shared `staging` and `fake` objects, so a scenario
// that uses them starts with a reset, then sets the free paragraphs, and only then acquires the
// buffer or starts the run.
constexpr const char* IMAGE = "/img/BOOT.QVT";

// A buffer of the largest free block and an open, empty image file.
void buffer_of(uint16_t paragraphs) {
    // The free paragraphs must be set between the reset and the acquisition, because the buffer
    // takes its size from them. The function returns void because ASSERT_EQ needs that.
    fake_core_reset();
    fake.free_paragraphs = paragraphs;
    ASSERT_EQ(acquire_buffer(), EXIT_GO_ON);
    ASSERT_EQ(create_image(IMAGE, false, false), EXIT_GO_ON);
}

// Places `count` bytes and advances past them, each advance as large as the room allows.
std::vector<uint8_t> stage(uint32_t count) {
    const std::vector<uint8_t> bytes = fake_bytes(count, 7);
    uint32_t done = 0;
    while (done < count) {
        const uint32_t left = count - done;
        // The room is read again on each pass, since an advance may write the buffer out and renew
        // it. The cast cannot cut anything off: it is reached only when `left` is no larger than
        // the 16-bit room.
        const uint16_t n = staging.room < left ? staging.room : static_cast<uint16_t>(left);
        memcpy(cursor_address(), bytes.data() + done, n);
        staging_advance(n);
        done += n;
    }
    return bytes;
}

const std::vector<uint8_t>& image() {
    return fake.files[IMAGE].data;
}

// Every piece fits the window at its start; a piece below 65,521 ends a write-out.
void expect_pieces_within_windows() {
    uint32_t x = 0;
    for (size_t i = 0; i < fake.pieces.size(); ++i) {
        const uint16_t k = fake.pieces[i];
        EXPECT_LE(k, window_room(x)) << "piece " << i << " at " << x;
        // `x` follows the offset in the buffer, not in the file. For 65535, 65521, 4 it goes 0,
        // 65535, 131056 and then back to 0, because the short piece ends that write-out and the
        // next one starts at the buffer's beginning.
        x = k < MIN_WINDOW_ROOM ? 0 : x + k;
    }
}

// The room is 65,536 less the offset within its 16-byte paragraph, capped at 65,535. Offsets 0 and
// 1 into a paragraph both give 65,535, and offset 15 gives the minimum, 65,521.
TEST(WindowRoom, IsSixtyFiveThousandFiveHundredThirtyFiveOnAParagraph) {
    EXPECT_EQ(window_room(0), 65535);
    EXPECT_EQ(window_room(65536), 65535);
    EXPECT_EQ(window_room(1), 65535);
    EXPECT_EQ(window_room(15), 65521);
    EXPECT_EQ(window_room(65535), 65521);
    EXPECT_EQ(window_room(131056), 65535);
}

struct WriteOutCase {
    uint32_t cursor;
    std::vector<uint16_t> pieces;
};

class WriteOut : public ::testing::TestWithParam<WriteOutCase> {};

TEST_P(WriteOut, WritesWindowBoundedPieces) {
    const WriteOutCase& c = GetParam();
    for (const bool through_last : {false, true}) {
        // Acquired afresh for each of the two calls, so both start from an empty image and an
        // empty list of pieces. At 655,360 bytes the buffer holds even the 200,000-byte case
        // without an early write-out.
        buffer_of(40960);
        const std::vector<uint8_t> staged = stage(c.cursor);
        ASSERT_TRUE(fake.pieces.empty()) << "a big buffer written out before its time";
        EXPECT_EQ(staging.cursor, c.cursor);
        const int status = fake_call([&] { through_last ? staging_write_last() : staging_write_out(); });
        EXPECT_EQ(status, -1);
        EXPECT_EQ(fake.pieces, c.pieces) << (through_last ? "write last" : "write out");
        EXPECT_EQ(image(), staged);
        expect_pieces_within_windows();
        // A write-out leaves the buffer ready for reuse: the cursor is back at the start and the
        // full initial room is available.
        EXPECT_EQ(staging.cursor, 0u);
        EXPECT_EQ(staging.room, staging.initial_room);
    }
}

// A piece of 65,521 or more does not end a write-out, so a cursor that runs out exactly there
// needs a closing piece of 0. With 131,060 bytes, 65,535 go first, 65,521 fit at offset 65,535,
// and the remaining 4 end it.
INSTANTIATE_TEST_SUITE_P(
    Cursors, WriteOut,
    ::testing::Values(WriteOutCase{0, {0}}, WriteOutCase{513, {513}}, WriteOutCase{65520, {65520}},
                      WriteOutCase{65521, {65521, 0}}, WriteOutCase{65535, {65535, 0}},
                      WriteOutCase{65536, {65535, 1}}, WriteOutCase{131056, {65535, 65521, 0}},
                      WriteOutCase{131060, {65535, 65521, 4}},
                      WriteOutCase{200000, {65535, 65521, 65535, 3409}}));

struct AcquireCase {
    uint16_t paragraphs;
    uint32_t end;
    uint16_t initial_room;
};

class Acquire : public ::testing::TestWithParam<AcquireCase> {};

TEST_P(Acquire, TakesTheLargestBlock) {
    const AcquireCase& c = GetParam();
    fake_core_reset();
    fake.free_paragraphs = c.paragraphs;
    ASSERT_EQ(acquire_buffer(), EXIT_GO_ON);
    EXPECT_EQ(staging.end, c.end);
    EXPECT_EQ(staging.initial_room, c.initial_room);
    EXPECT_EQ(staging.room, c.initial_room);
    EXPECT_EQ(staging.cursor, 0u);
    // Paragraph alignment lets window_room work from the buffer offset alone.
    EXPECT_EQ(reinterpret_cast<uintptr_t>(staging.start) % 16, 0u);
    EXPECT_EQ(fake.free_paragraphs, 0u) << "the whole block is taken";
}

// The end is paragraphs times 16, while the room is capped at 65,535 to fit 16 bits. 4,095
// paragraphs give 65,520 for both; 4,096 give an end of 65,536 and a room one byte less.
INSTANTIATE_TEST_SUITE_P(Blocks, Acquire,
                         ::testing::Values(AcquireCase{64, 1024, 1024}, AcquireCase{65, 1040, 1040},
                                           AcquireCase{4095, 65520, 65520},
                                           AcquireCase{4096, 65536, 65535},
                                           AcquireCase{40960, 655360, 65535},
                                           // The asking request itself succeeds.
                                           AcquireCase{65535, 1048560, 65535}));

TEST(AcquireTooLittle, SixtyThreeParagraphsEndTheRunBeforeAnyFile) {
    fake_reset();
    fake_drive_a();
    // 63 paragraphs are 1,008 bytes, one paragraph short of the smallest buffer accepted above.
    fake.free_paragraphs = 63;
    EXPECT_EQ(fake_run({"A:"}), 4);
    EXPECT_EQ(fake_row_trimmed(6), "Out of memory (at least 66K needed)");
    EXPECT_EQ(fake_attribute(6, 0), 0x0E);
    EXPECT_TRUE(fake.files.empty());
    // The log shows the order: the run must stop before it creates an image or reads the drive.
    for (const std::string& entry : fake.log) {
        EXPECT_EQ(entry.find("create"), std::string::npos) << entry;
        EXPECT_EQ(entry.find("absolute read"), std::string::npos) << entry;
    }
}

struct AdvanceCase {
    uint16_t n;                     // advanced past in a 2,048-byte buffer
    std::vector<uint16_t> pieces;   // written by that advance
};

class AdvanceThreshold : public ::testing::TestWithParam<AdvanceCase> {};

TEST_P(AdvanceThreshold, WritesOutOnlyBelowTheMinimumRoom) {
    const AdvanceCase& c = GetParam();
    buffer_of(128);
    const std::vector<uint8_t> staged = stage(c.n);
    EXPECT_EQ(fake.pieces, c.pieces);
    // Holds on both paths: either at least MIN_ROOM was left, or the write-out renewed the room.
    EXPECT_GE(staging.room, MIN_ROOM);
    if (!c.pieces.empty()) {
        EXPECT_EQ(image(), staged);
        EXPECT_EQ(staging.cursor, 0u);
    }
}

INSTANTIATE_TEST_SUITE_P(Room, AdvanceThreshold,
                         ::testing::Values(AdvanceCase{1024, {}},          // 1,024 left
                                           AdvanceCase{1025, {1025}},      // 1,023 left
                                           AdvanceCase{2048, {2048}}));    // to the end

TEST(ZeroPiece, SucceedsAndChangesNothing) {
    buffer_of(40960);
    const std::vector<uint8_t> staged = stage(100);
    // The first call writes the 100 staged bytes, the second finds the buffer empty, and the third
    // asks for 0 bytes directly. The last two still count as pieces but add nothing to the image.
    EXPECT_EQ(fake_call([] {
                  staging_write_out();
                  staging_write_out();
                  image_write_staged(0, 0);
              }),
              -1);
    EXPECT_EQ(fake.pieces, (std::vector<uint16_t>{100, 0, 0}));
    EXPECT_EQ(image(), staged);
    EXPECT_EQ(staging.cursor, 0u);
}

// The reads of a capture, file by file: each file's reads add up to its size,
// none is larger than the buffer, and only a file's last read may be shorter
// than MIN_ROOM (every advance leaves at least that much room, so a shorter
// read elsewhere would be a wasted call).
void expect_reads_fill_the_room(const std::vector<uint16_t>& reads, const std::vector<uint32_t>& sizes,
                                uint32_t buffer_bytes) {
    size_t next = 0;
    for (const uint32_t size : sizes) {
        uint32_t done = 0;
        // An empty file skips this loop, so it must have no read at all; a stray one would be
        // charged to the next file or left over at the end.
        while (done < size) {
            ASSERT_LT(next, reads.size()) << "the reads end inside a file of " << size;
            const uint16_t read = reads[next++];
            // A read of 0 would leave `done` unchanged, so it has to stop the check here.
            ASSERT_NE(read, 0u);
            EXPECT_LE(read, buffer_bytes);
            done += read;
            ASSERT_LE(done, size) << "a read runs past its file's end";
            if (done < size) {
                EXPECT_GE(read, MIN_ROOM) << "a short read inside a file of " << size;
            }
        }
    }
    EXPECT_EQ(next, reads.size()) << "reads beyond the last file";
}

TEST(OnceInOnceOut, SmallestBufferWritesEveryCommitAtOnce) {
    fake_reset();
    fake_drive_a({{"A.BIN", 0x20, 0, 0, fake_bytes(2500, 1)}, {"B.BIN", 0x20, 0, 0, fake_bytes(10, 2)}});
    fake.free_paragraphs = 64;
    EXPECT_EQ(fake_run({"A:", "/B"}), 0);
    // In a 1,024-byte buffer any advance leaves less than MIN_ROOM, so each is written at once.
    // The 2,500 bytes of A.BIN pass as 1024, 1024 and 452, each file's data follows a 32-byte
    // piece, and the final 0 comes from an empty buffer.
    EXPECT_EQ(fake.pieces, (std::vector<uint16_t>{513, 32, 1024, 1024, 452, 32, 10, 0}));
    EXPECT_EQ(fake.reads, (std::vector<uint16_t>{1024, 1024, 452, 10}));
    EXPECT_EQ(fake.files["BOOT.QVT"].data.size(), 513u + 32 + 2500 + 32 + 10);
    expect_pieces_within_windows();
}

class OnceInOnceOutSizes : public ::testing::TestWithParam<uint16_t> {};

TEST_P(OnceInOnceOutSizes, ReadsAreTheRoomAndTheImageIsTheSource) {
    const uint16_t paragraphs = GetParam();
    // The sizes include an empty file, a single byte, the largest 16-bit count, and two files too
    // large for one 16-bit read.
    const std::vector<uint32_t> sizes = {3000, 0, 70000, 140000, 1, 65535};
    std::vector<FakeSourceFile> files;
    for (size_t i = 0; i < sizes.size(); ++i) {
        files.push_back({"F" + std::to_string(i) + ".DAT", 0x20, 0, 0,
                         fake_bytes(sizes[i], static_cast<uint8_t>(i + 3))});
    }
    fake_reset();
    fake_drive_a(files);
    fake.free_paragraphs = paragraphs;
    EXPECT_EQ(fake_run({"A:", "/B"}), 0);

    expect_reads_fill_the_room(fake.reads, sizes, static_cast<uint32_t>(paragraphs) * 16);
    const std::vector<uint8_t>& written = fake.files["BOOT.QVT"].data;
    // Together with the comparison of each file's data below, an equal total shows that no byte
    // was written twice or dropped.
    EXPECT_EQ(std::accumulate(fake.pieces.begin(), fake.pieces.end(), uint64_t{0}), written.size());
    expect_pieces_within_windows();
    std::vector<FakeImageEntry> entries;
    ASSERT_TRUE(fake_walk_image(written, &entries));
    ASSERT_EQ(entries.size(), files.size());
    for (size_t i = 0; i < files.size(); ++i) {
        EXPECT_EQ(entries[i].data, files[i].data) << files[i].name;
    }
}

// The buffers run from the 1,024-byte minimum, through sizes just under and just over 65,536 bytes
// (65,520 and 65,552) and just over 131,072, to one that holds all the file data at once.
INSTANTIATE_TEST_SUITE_P(Buffers, OnceInOnceOutSizes,
                         ::testing::Values(64, 100, 4095, 4097, 8193, 40960));

}  // namespace
