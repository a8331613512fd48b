// The root directory walk: records, chunks, read failures, the end of the
// search, the order, the count and the progress line.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "capture/root_files.h"
#include "fake/fake_platform.h"
#include "image/format.h"

namespace {

// Runs the program over fake drives with known files, then parses the image back into entries and
// compares names, records and data with the sources. Transfer sizes come from the fake's list of
// reads, the order of calls from its log, and messages from its screen rows. One table leaves the
// program out and calls the record builder on a guarded buffer. The fake's state is global:
// fake_reset comes before each run, and whatever a test sets on the fake, such as free memory or a
// failing call, has to go between the two.
const std::string IMAGE = "BOOT.QVT";

// A failed walk is recorded but does not stop the caller, since ASSERT cannot be used in a
// function that returns a value. Tests therefore assert the entry count before they index the
// result.
std::vector<FakeImageEntry> walked() {
    std::vector<FakeImageEntry> entries;
    EXPECT_TRUE(fake_walk_image(fake.files[IMAGE].data, &entries)) << "the image does not walk to its end";
    return entries;
}

TEST(RootRecords, FieldsComeFromTheSearch) {
    fake_reset();
    const std::vector<FakeSourceFile> files = {
        {"IO.SYS", 0x27, 0xBEEF, 0x1A2B, fake_bytes(10, 1)},
        {"README", 0x21, 0x0001, 0x0021, fake_bytes(74565, 2)},
        {"A.B", 0x20, 0, 0, fake_bytes(3, 3)},
        {"ABCDEFGH.XYZ", 0x22, 0xFFFF, 0xFFFF, fake_bytes(1, 4)},
        {"EMPTY.TXT", 0x00, 0x8000, 0x0080, {}},
    };
    fake_drive_a(files);
    ASSERT_EQ(fake_run({"A:"}), 0);
    const std::vector<std::string> names = {"IO      SYS", "README     ", "A       B  ", "ABCDEFGHXYZ",
                                            "EMPTY   TXT"};
    const std::vector<FakeImageEntry> entries = walked();
    ASSERT_EQ(entries.size(), files.size());
    for (size_t i = 0; i < files.size(); ++i) {
        const std::vector<uint8_t>& r = entries[i].record;
        EXPECT_EQ(entries[i].name, names[i]);
        EXPECT_EQ(r[11], files[i].attributes) << files[i].name;
        // Bytes 12 to 21 stay zero. Time, date and size follow with their low bytes first: a time
        // of 0xBEEF gives 0xEF at 22 and 0xBE at 23.
        EXPECT_TRUE(std::all_of(r.begin() + 12, r.begin() + 22, [](uint8_t b) { return b == 0; }))
            << files[i].name;
        EXPECT_EQ(r[22], files[i].time & 0xFF) << files[i].name;
        EXPECT_EQ(r[23], files[i].time >> 8) << files[i].name;
        EXPECT_EQ(r[24], files[i].date & 0xFF) << files[i].name;
        EXPECT_EQ(r[25], files[i].date >> 8) << files[i].name;
        EXPECT_EQ(r[26], 0) << files[i].name;
        EXPECT_EQ(r[27], 0) << files[i].name;
        EXPECT_EQ(load_le32(&r[28]), files[i].data.size()) << files[i].name;
        EXPECT_EQ(entries[i].data, files[i].data) << files[i].name;
    }
    // 74,565 = 0x00012345, little-endian.
    EXPECT_EQ(std::vector<uint8_t>(entries[1].record.begin() + 28, entries[1].record.end()),
              (std::vector<uint8_t>{0x45, 0x23, 0x01, 0x00}));
}

struct NameCase {
    std::string found;   // the name as the search reports it, up to 13 bytes
    std::string fields;  // name and extension bytes of the record
};

class RecordName : public ::testing::TestWithParam<NameCase> {};

// Builds a record in the middle of a 40-byte area filled with 0xCC. The four bytes on each side, 0
// to 3 and 36 to 39, must keep that value, which shows an overlong name spilling out of the
// record.
TEST_P(RecordName, StaysInsideItsFields) {
    const NameCase& c = GetParam();
    FindRecord found;
    // The zeros give every name shorter than its field a closing zero; a name of 13 bytes gets
    // none.
    memset(found.bytes, 0, sizeof found.bytes);
    memcpy(found.bytes + FIND_NAME, c.found.data(), std::min<size_t>(c.found.size(), FIND_NAME_BYTES));
    // Only the low byte of the size is set, and it has to come out at offset 28 of the record.
    found.bytes[FIND_SIZE] = 7;
    uint8_t area[4 + 32 + 4];
    memset(area, 0xCC, sizeof area);
    build_file_record(area + 4, found);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(area + 4), 11), c.fields);
    for (size_t i : {0, 1, 2, 3, 36, 37, 38, 39}) {
        EXPECT_EQ(area[i], 0xCC) << "byte " << i << " outside the record was written";
    }
    EXPECT_EQ(area[4 + 28], 7);
}

INSTANTIATE_TEST_SUITE_P(
    Names, RecordName,
    ::testing::Values(NameCase{"IO.SYS", "IO      SYS"}, NameCase{"README", "README     "},
                      NameCase{"A.B", "A       B  "}, NameCase{"ABCDEFGH.XYZ", "ABCDEFGHXYZ"},
                      // Longer than 8.3: cut to the fields, never past them.
                      NameCase{"ABCDEFGHIJKL", "ABCDEFGH   "}, NameCase{"ABCDEFGHIJ.K", "ABCDEFGHK  "},
                      NameCase{"A.BCDEFGHIJK", "A       BCD"},
                      // Thirteen bytes and no closing zero.
                      NameCase{"ABCDEFGHI.JKL", "ABCDEFGHJK "}, NameCase{".EXT", "        EXT"},
                      NameCase{"NAME.", "NAME       "}));

TEST(RootTransfer, ZeroLengthFileIsOpenedAndClosedWithoutARead) {
    fake_reset();
    fake_drive_a({{"EMPTY.TXT", 0x20, 0, 0, {}}, {"ONE.TXT", 0x20, 0, 0, fake_bytes(5)}});
    ASSERT_EQ(fake_run({"A:", "/B"}), 0);
    const auto open = std::find(fake.log.begin(), fake.log.end(), "open A:\\EMPTY.TXT");
    ASSERT_NE(open, fake.log.end());
    // The close must be the very next entry after the open. The list of reads then holds just the
    // 5 bytes of ONE.TXT, which also shows that the walk goes on after an empty file.
    EXPECT_EQ(*(open + 1), "close source");
    EXPECT_EQ(fake.reads, std::vector<uint16_t>{5});
    const std::vector<FakeImageEntry> entries = walked();
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_TRUE(entries[0].data.empty());
}

struct ChunkCase {
    uint16_t paragraphs;
    uint32_t size;
    std::vector<uint16_t> reads;
};

class RootChunks : public ::testing::TestWithParam<ChunkCase> {};

// The first file's record lies behind the 513-byte header in the buffer, 513 + 32 = 545 bytes, and
// its data starts in what is left. Later reads get the whole buffer and the last one the
// remainder: 5,000 - 1,055 - 2 * 1,600 = 745.
TEST_P(RootChunks, FirstChunkIsTheRoomBehindTheRecord) {
    const ChunkCase& c = GetParam();
    fake_reset();
    fake_drive_a({{"BIG.DAT", 0x20, 0, 0, fake_bytes(c.size, 5)}});
    // A paragraph is 16 bytes, so 100 of them make 1,600 and 40,960 make 655,360. The value must
    // be set after the reset and before the run.
    fake.free_paragraphs = c.paragraphs;
    ASSERT_EQ(fake_run({"A:", "/B"}), 0);
    EXPECT_EQ(fake.reads, c.reads);
    const std::vector<FakeImageEntry> entries = walked();
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].data, fake.drives[0].files[0].data);
}

INSTANTIATE_TEST_SUITE_P(
    Buffers, RootChunks,
    ::testing::Values(
        // 1,600 bytes: 545 staged, 1,055 left behind the record.
        ChunkCase{100, 5000, {1055, 1600, 1600, 745}},
        // A big buffer: the room at 545 is its window, 65,535.
        ChunkCase{40960, 70000, {65535, 4465}}, ChunkCase{40960, 1000, {1000}}));

struct ReadFailCase {
    const char* what;
    int64_t reported_size;
    bool open_fails;
    size_t data_size;
};

class RootReadFailure : public ::testing::TestWithParam<ReadFailCase> {};

// GOOD.SYS is taken before the bad file, so the failure comes in the middle of a walk, and there
// must still be no image afterwards.
TEST_P(RootReadFailure, EndsWithStatusFiveAndNoImage) {
    const ReadFailCase& c = GetParam();
    fake_reset();
    FakeSourceFile bad{"BAD.SYS", 0x27, 0, 0, fake_bytes(c.data_size)};
    bad.reported_size = c.reported_size;
    bad.open_fails = c.open_fails;
    fake_drive_a({{"GOOD.SYS", 0x20, 0, 0, fake_bytes(40)}, bad, {"AFTER.SYS", 0x20, 0, 0, {}}});
    EXPECT_EQ(fake_run({"A:"}), 5) << c.what;
    EXPECT_EQ(fake_row_trimmed(7), "A:\\BAD.SYS") << c.what;
    EXPECT_EQ(fake_row_trimmed(8), "Error reading diskette") << c.what;
    EXPECT_EQ(fake.files.count(IMAGE), 0u) << c.what;
    EXPECT_EQ(fake.shapes.back(), 0x0607) << c.what;
    // The failure ends the walk; the bad file is not skipped in favour of the next one.
    EXPECT_EQ(std::find(fake.log.begin(), fake.log.end(), "open A:\\AFTER.SYS"), fake.log.end());
}

// A shortfall of a single byte is enough to fail, as in the file reported as 1 byte that holds
// none. The last case shows that an empty file's open counts too, though there is nothing to read
// from it.
INSTANTIATE_TEST_SUITE_P(Failures, RootReadFailure,
                         ::testing::Values(ReadFailCase{"shorter than reported", 200, false, 150},
                                           ReadFailCase{"empty, reported 1", 1, false, 0},
                                           ReadFailCase{"open fails", -1, true, 10},
                                           ReadFailCase{"empty file, open fails", -1, true, 0}));

TEST(RootTransfer, AFileThatGrewGivesItsReportedSize) {
    fake_reset();
    FakeSourceFile grown{"GROWN.LOG", 0x20, 0, 0, fake_bytes(150)};
    grown.reported_size = 100;
    fake_drive_a({grown});
    ASSERT_EQ(fake_run({"A:", "/B"}), 0);
    const std::vector<FakeImageEntry> entries = walked();
    ASSERT_EQ(entries.size(), 1u);
    // The size from the search governs the copy: 100 of the 150 bytes are taken, so the data
    // agrees with the length in the record.
    EXPECT_EQ(entries[0].data, std::vector<uint8_t>(grown.data.begin(), grown.data.begin() + 100));
}

// Only the end of the directory ends the walk; any other answer of a search
// means the directory was not read to its end.
struct SearchStopCase {
    const char* what;
    size_t search;  // which search call answers with `code`: 0 is Find First
    uint16_t code;
    int status;
    size_t files;   // in the image, when there is one
};

class RootSearchStop : public ::testing::TestWithParam<SearchStopCase> {};

// Needs two runs. The first succeeds and shows where the wanted search stands among the calls that
// can fail; the second repeats it with that call answering the case's code.
TEST_P(RootSearchStop, OnlyTheEndOfTheDirectoryEndsTheWalk) {
    const SearchStopCase& c = GetParam();
    const std::vector<FakeSourceFile> files = {{"IO.SYS", 0x27, 0, 0, fake_bytes(10)},
                                               {"MSDOS.SYS", 0x27, 0, 0, fake_bytes(20)},
                                               {"COMMAND.COM", 0x20, 0, 0, fake_bytes(30)}};
    fake_reset();
    fake_drive_a(files);
    // The call number found here is used in a run without /B, so it holds only while batch mode
    // neither adds nor drops a fallible call ahead of the search.
    ASSERT_EQ(fake_run({"A:", "/B"}), 0);
    uint64_t call = 0;
    size_t searches = 0;
    for (size_t i = 0; i < fake.fallible.size() && call == 0; ++i) {
        // The && raises the counter on search entries alone. For search 2 the first two are passed
        // over and the third is taken.
        if (fake.fallible[i].rfind("find ", 0) == 0 && searches++ == c.search) {
            // Calls are numbered from 1, which leaves 0 to mean that the search was not found.
            call = i + 1;
        }
    }
    ASSERT_NE(call, 0u) << c.what;

    // The first run left a complete image; it has to be gone before the checks on fake.files can
    // say anything about the second.
    fake_reset();
    fake_drive_a(files);
    fake.fail_call = call;
    fake.search_error = c.code;
    EXPECT_EQ(fake_run({"A:"}), c.status) << c.what;
    EXPECT_EQ(fake.shapes.back(), 0x0607) << c.what;
    if (c.status == 0) {
        ASSERT_EQ(fake.files.count(IMAGE), 1u) << c.what;
        EXPECT_EQ(walked().size(), c.files) << c.what;
        EXPECT_NE(fake_row_trimmed(9).find(" Bytes Copied in " + std::to_string(c.files) + " files"),
                  std::string::npos)
            << c.what << ": " << fake_row_trimmed(9);
    } else {
        EXPECT_EQ(fake_row_trimmed(8), "Error reading diskette") << c.what;
        EXPECT_EQ(fake.files.count(IMAGE), 0u) << c.what;
    }
}

// The same code can mean different things by place: 0x02 is an empty root from Find First but a
// failure from Find Next, while 0x12 ends the walk from either. When search k ends it, k files are
// in the image.
INSTANTIATE_TEST_SUITE_P(
    Answers, RootSearchStop,
    ::testing::Values(SearchStopCase{"Find First: no more files (an empty root)", 0, 0x12, 0, 0},
                      SearchStopCase{"Find First: file not found (an empty root)", 0, 0x02, 0, 0},
                      SearchStopCase{"Find Next: no more files", 1, 0x12, 0, 1},
                      SearchStopCase{"Find First: drive not ready", 0, 0x15, 5, 0},
                      SearchStopCase{"Find First: a critical error failed", 0, DOS_ERROR_CRITICAL_FAILED, 5, 0},
                      SearchStopCase{"Find First: path not found", 0, 0x03, 5, 0},
                      SearchStopCase{"Find Next: read fault", 2, 0x1E, 5, 0},
                      SearchStopCase{"Find Next: general failure", 1, 0x1F, 5, 0},
                      SearchStopCase{"Find Next: file not found is no end", 1, 0x02, 5, 0}));

// Entries with the volume or directory attribute, 0x0F among them, are passed over, while hidden,
// system and read-only files are taken. ZED ahead of ALPHA shows that nothing is sorted.
TEST(RootSearch, OnlyFilesAreFoundInDirectoryOrder) {
    fake_reset();
    fake_drive_a({{"ZED.SYS", 0x27, 0, 0, fake_bytes(3, 1)},
                  {"VOLUME", 0x08, 0, 0, {}},
                  {"SUBDIR", 0x10, 0, 0, {}},
                  {"ALPHA.COM", 0x01, 0, 0, fake_bytes(4, 2)},
                  {"LFN", 0x0F, 0, 0, {}},
                  {"MID.TXT", 0x20, 0, 0, fake_bytes(5, 3)}});
    ASSERT_EQ(fake_run({"A:"}), 0);
    const std::vector<FakeImageEntry> entries = walked();
    ASSERT_EQ(entries.size(), 3u);
    EXPECT_EQ(entries[0].name, "ZED     SYS");
    EXPECT_EQ(entries[1].name, "ALPHA   COM");
    EXPECT_EQ(entries[2].name, "MID     TXT");
    // The data is 3 + 4 + 5 = 12 bytes, so the total is 513 + 96 + 12 = 621.
    EXPECT_EQ(fake_row_trimmed(9), std::to_string(513 + 3 * 32 + 12) + " Bytes Copied in 3 files");
}

// 300 is more than a byte can count. Each file adds a 32-byte record and one byte of data, so the
// image is 513 + 300 * 33 = 10,413 bytes.
TEST(RootSearch, ThreeHundredFilesAreCountedInFull) {
    fake_reset();
    std::vector<FakeSourceFile> files;
    for (int i = 0; i < 300; ++i) {
        files.push_back({"F" + std::to_string(i) + ".DAT", 0x20, 0, 0, fake_bytes(1, static_cast<uint8_t>(i))});
    }
    fake_drive_a(files);
    ASSERT_EQ(fake_run({"A:"}), 0);
    EXPECT_EQ(walked().size(), 300u);
    EXPECT_EQ(fake.files[IMAGE].data.size(), 513u + 300 * 33);
    EXPECT_EQ(fake_row_trimmed(9), "10413 Bytes Copied in 300 files");
}

TEST(RootSearch, OtherDrivesUseTheirLetter) {
    fake_reset();
    FakeDrive& b = fake.drives[1];
    // Drive B needs an acceptable boot sector of its own, because a refused one ends the run
    // before any search.
    b.sector = fake_extended_sector();
    b.files = {{"X.Y", 0x20, 0, 0, fake_bytes(2)}};
    ASSERT_EQ(fake_run({"B:", "/B"}), 0);
    EXPECT_NE(std::find(fake.log.begin(), fake.log.end(), "find first B:\\*.*"), fake.log.end());
    EXPECT_NE(std::find(fake.log.begin(), fake.log.end(), "open B:\\X.Y"), fake.log.end());
}

TEST(RootProgress, EachPathOverwritesTheLastOnOneRow) {
    fake_reset();
    fake_drive_a({{"LONGNAME.TXT", 0x20, 0, 0, fake_bytes(2)}, {"A.B", 0x20, 0, 0, fake_bytes(2)}});
    // Marks on the progress row show which cells the walk wrote.
    for (int column = 0; column < 80; ++column) {
        // A cell is two bytes, the character and then its attribute; only the character is marked.
        fake.page[(7 * 80 + column) * 2] = 'x';
    }
    ASSERT_EQ(fake_run({"A:"}), 0);
    // Twelve spaces blank what the longer path left; the CR brings the next
    // path back to the row's start.
    // A:\LONGNAME.TXT and its tail took 27 cells; the shorter path and its
    // tail lie inside them.
    EXPECT_EQ(fake_row(7).substr(0, 28), "A:\\A.B" + std::string(21, ' ') + "x");
    EXPECT_EQ(fake_attribute(7, 0), 0x0E);
    // Column 17 is the last cell the second path writes: 6 for A:\A.B and 12 spaces. The blanks
    // carry the text's colour too.
    EXPECT_EQ(fake_attribute(7, 17), 0x0E);
    EXPECT_EQ(fake_row_trimmed(8), "");
    EXPECT_EQ(fake_row_trimmed(9), "581 Bytes Copied in 2 files");
}

TEST(RootProgress, APathIsShownBeforeItsFileIsOpened) {
    fake_reset();
    FakeSourceFile locked{"LOCKED.SYS", 0x20, 0, 0, fake_bytes(2)};
    locked.open_fails = true;
    fake_drive_a({{"FIRST.SYS", 0x20, 0, 0, fake_bytes(2)}, locked});
    EXPECT_EQ(fake_run({"A:"}), 5);
    // The open fails, so the path can stand on the row only if it was written beforehand.
    EXPECT_EQ(fake_row_trimmed(7), "A:\\LOCKED.SYS");
}

}  // namespace
