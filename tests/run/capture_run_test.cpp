// One whole capture: the typical run's image, pieces, screen and order of
// steps; batch mode; and the report against the image on any drive.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "fake/fake_platform.h"
#include "run/capture_run.h"

namespace {

// The runs below give no image name, so this is the one the program picks by itself.
const std::string IMAGE = "BOOT.QVT";

// The label takes slot 0 of the drive and is not copied, which leaves three files of 118669 bytes
// in all. They fit in the 400 KiB of memory, so the whole image can be held until the last file is
// read.
void typical_drive() {
    fake_drive_a({{"VOLUME", 0x08, 0, 0, {}},
                  {"ONE.SYS", 0x27, 0x6000, 0x1821, fake_bytes(33430, 1)},
                  {"TWO.SYS", 0x27, 0x6000, 0x1821, fake_bytes(37394, 2)},
                  {"THREE.COM", 0x21, 0x6000, 0x1821, fake_bytes(47845, 3)}});
    fake.free_paragraphs = 25600;  // 400 KiB
}

// Gives the place of the first entry that equals the text exactly, so "close" does not match
// "close source". A missing entry fails the test and gives the log's length, a place after all
// real ones.
size_t log_index(const std::string& entry) {
    const auto at = std::find(fake.log.begin(), fake.log.end(), entry);
    EXPECT_NE(at, fake.log.end()) << entry;
    return static_cast<size_t>(at - fake.log.begin());
}

TEST(TypicalRun, ImageScreenAndOrder) {
    fake_reset();
    typical_drive();
    ASSERT_EQ(fake_run({"A:"}), 0);

    // Nothing went out before the finish, which wrote two window pieces.
    EXPECT_EQ(fake.pieces, (std::vector<uint16_t>{65535, 53743}));
    // One read for each file, at its full length: none is split.
    EXPECT_EQ(fake.reads, (std::vector<uint16_t>{33430, 37394, 47845}));
    const std::vector<uint8_t>& image = fake.files[IMAGE].data;
    // The 513-byte header, three 32-byte records and 118669 bytes of data make 119278, which is
    // also the sum of the two pieces, 65535 and 53743.
    ASSERT_EQ(image.size(), 119278u);
    std::vector<FakeImageEntry> entries;
    ASSERT_TRUE(fake_walk_image(image, &entries));
    ASSERT_EQ(entries.size(), 3u);
    EXPECT_EQ(entries[2].name, "THREE   COM");
    // Entry 2 of the image is file 3 of the drive, because the label is not in the image.
    EXPECT_EQ(entries[2].data, fake.drives[0].files[3].data);

    // The screen as DOS shows it.
    EXPECT_EQ(fake_row(0).substr(0, 4), "\xdf\xdc\xdf\xdc");
    EXPECT_EQ(fake_row_trimmed(5).substr(0, 4), "\xdf \xdf ");
    EXPECT_EQ(fake_row_trimmed(6), "Boot sector type: Extended");
    // The progress line holds the last file's name alone. The report starts with two line ends,
    // which take it from this row to row 9.
    EXPECT_EQ(fake_row_trimmed(7), "A:\\THREE.COM");
    EXPECT_EQ(fake_row_trimmed(8), "");
    EXPECT_EQ(fake_row_trimmed(9), "119278 Bytes Copied in 3 files");
    EXPECT_EQ(fake_row_trimmed(10), "Good-Bye!");
    for (int row = 11; row < 25; ++row) {
        EXPECT_EQ(fake_row_trimmed(row), "") << row;
    }
    EXPECT_EQ(fake.cursor_row, 11);
    EXPECT_EQ(fake.cursor_column, 0);
    // Numbers yellow, words white, the farewell light cyan.
    EXPECT_EQ(fake_attribute(9, 0), 0x0E);
    EXPECT_EQ(fake_attribute(9, 5), 0x0E);
    EXPECT_EQ(fake_attribute(9, 7), 0x0F);
    EXPECT_EQ(fake_attribute(9, 22), 0x0F);
    EXPECT_EQ(fake_attribute(9, 23), 0x0E);
    EXPECT_EQ(fake_attribute(9, 25), 0x0F);
    EXPECT_EQ(fake_attribute(10, 0), 0x0B);
    EXPECT_EQ(fake_attribute(10, 8), 0x0B);

    // The order of the steps.
    const size_t allocate = log_index("allocate 25600");
    const size_t create = log_index("create new " + IMAGE);
    const size_t read = log_index("absolute read 0");
    // The log writes cursor shapes in decimal: 8192 is 0x2000, the hidden cursor, and 1543 is
    // 0x0607, the shape put back at the end.
    const size_t hidden = log_index("shape 8192");
    const size_t find = log_index("find first A:\\*.*");
    const size_t first_write = log_index("write 65535");
    const size_t commit = log_index("commit");
    const size_t close = log_index("close");
    const size_t shown = log_index("shape 1543");
    // A search from the back finds the last source file closed. base() points one past the entry
    // found, hence the 1 taken off. Were there no such entry, the index would wrap to a huge value
    // and the comparison with the first write would fail.
    const size_t last_source_close =
        static_cast<size_t>(std::find(fake.log.rbegin(), fake.log.rend(), "close source").base() -
                            fake.log.begin()) - 1;
    EXPECT_LT(log_index("cli"), allocate);
    // Memory comes before the file is created, so a run that gets none has no image to take away
    // again.
    EXPECT_LT(allocate, create);
    EXPECT_LT(create, read);
    EXPECT_LT(read, hidden);
    EXPECT_LT(hidden, find);
    // With room for the whole image, the drive is finished with before the first byte is written.
    EXPECT_LT(last_source_close, first_write);
    EXPECT_LT(first_write, commit);
    EXPECT_LT(commit, close);
    // The cursor comes back only once the image is committed and closed.
    EXPECT_LT(close, shown);
    EXPECT_EQ(fake.log.back(), "exit 0");
    EXPECT_EQ(fake.shapes, (std::vector<uint16_t>{0x2000, 0x0607}));
    // Matching on the start of the entry catches a deletion of whatever file.
    EXPECT_EQ(std::count_if(fake.log.begin(), fake.log.end(),
                            [](const std::string& e) { return e.rfind("delete", 0) == 0; }),
              0);
}

TEST(TypicalRun, BatchGivesTheSameImageAndAnUntouchedPage) {
    fake_reset();
    typical_drive();
    ASSERT_EQ(fake_run({"A:"}), 0);
    // A copy, not a reference, because the second run resets and reuses the same fake.
    const std::vector<uint8_t> shown = fake.files[IMAGE].data;

    fake_reset();
    typical_drive();
    // Taken after the reset and before the run, as the page that batch mode must leave alone.
    const std::vector<uint8_t> page = fake.page;
    // The switch is in lower case and ahead of the drive here; the out-of-memory test passes its
    // switch in upper case and behind it.
    ASSERT_EQ(fake_run({"/b", "A:"}), 0);
    EXPECT_EQ(fake.files[IMAGE].data, shown);
    EXPECT_EQ(fake.page, page);
    EXPECT_EQ(fake.cursor_row, 0);
    EXPECT_EQ(fake.cursor_column, 0);
    // Batch mode still hides the cursor and puts it back, though it writes nothing on the page.
    EXPECT_EQ(fake.shapes, (std::vector<uint16_t>{0x2000, 0x0607}));
}

TEST(TypicalRun, EmptyRootShowsNoProgressLine) {
    fake_reset();
    fake_drive_a({{"VOLUME", 0x08, 0, 0, {}}, {"DOS", 0x10, 0, 0, {}}});
    ASSERT_EQ(fake_run({"A:"}), 0);
    // A label and a directory are no files to copy, so the image is the header alone: 512 bytes of
    // sector and the type byte.
    EXPECT_EQ(fake.files[IMAGE].data.size(), 513u);
    EXPECT_EQ(fake_row_trimmed(7), "");
    EXPECT_EQ(fake_row_trimmed(8), "");
    // The report keeps its row even when no name was shown above it.
    EXPECT_EQ(fake_row_trimmed(9), "513 Bytes Copied in 0 files");
    EXPECT_EQ(fake.pieces, std::vector<uint16_t>{513});
}

TEST(OutOfMemory, LeavesNoFileAndAnExistingOneAsItWas) {
    for (const bool existing : {false, true}) {
        fake_reset();
        typical_drive();
        fake.free_paragraphs = 0;
        if (existing) {
            fake.files[IMAGE] = FakeHostFile{fake_bytes(50), 0x21};
        }
        // With /R given and an image already there, the old file must still keep its contents and
        // attributes, since the run ends before it touches the file.
        EXPECT_EQ(fake_run({"A:", "/R"}), 4);
        EXPECT_EQ(fake.files.count(IMAGE), existing ? 1u : 0u);
        if (existing) {
            EXPECT_EQ(fake.files[IMAGE].data, fake_bytes(50));
            EXPECT_EQ(fake.files[IMAGE].attributes, 0x21);
        }
        // The cursor is hidden only after the boot sector is read, a step this run does not reach.
        EXPECT_TRUE(fake.shapes.empty());
    }
}

// The report's two numbers, read back from row 9.
bool reported(unsigned long* bytes, unsigned* files) {
    // sscanf counts the numbers it stored, so 2 also proves that the words between them are there.
    return sscanf(fake_row_trimmed(9).c_str(), "%lu Bytes Copied in %u files", bytes, files) == 2;
}

struct DriveCase {
    std::vector<uint32_t> sizes;
    // Free memory in units of 16 bytes: 64 is 1 KiB and 40960 is 640 KiB.
    uint16_t paragraphs;
};

class ReportedTotal : public ::testing::TestWithParam<DriveCase> {};

// Three counts have to agree: what the screen says, what a walk through the image finds, and what
// was put on the drive.
TEST_P(ReportedTotal, EqualsTheImageLength) {
    const DriveCase& c = GetParam();
    std::vector<FakeSourceFile> files;
    for (size_t i = 0; i < c.sizes.size(); ++i) {
        files.push_back({"FILE" + std::to_string(i), 0x20, 0, 0,
                         fake_bytes(c.sizes[i], static_cast<uint8_t>(i))});
    }
    fake_reset();
    fake_drive_a(files);
    fake.free_paragraphs = c.paragraphs;
    ASSERT_EQ(fake_run({"A:"}), 0);
    unsigned long bytes = 0;
    unsigned count = 0;
    ASSERT_TRUE(reported(&bytes, &count)) << fake_row(9);
    const std::vector<uint8_t>& image = fake.files[IMAGE].data;
    EXPECT_EQ(bytes, image.size());
    std::vector<FakeImageEntry> entries;
    ASSERT_TRUE(fake_walk_image(image, &entries));
    EXPECT_EQ(count, entries.size());
    EXPECT_EQ(count, c.sizes.size());
}

// The sizes lie around the limits: 1023 to 1025 with 1024 bytes of memory, 65535 and 65536 with 64
// KiB. The last drive makes an image of 513 + 64 + 990 = 1567 bytes with 1552 bytes free, so it
// cannot be held whole.
INSTANTIATE_TEST_SUITE_P(
    Drives, ReportedTotal,
    ::testing::Values(DriveCase{{}, 64}, DriveCase{{0}, 64}, DriveCase{{0, 0, 0}, 40960},
                      DriveCase{{1023, 1024, 1025}, 64}, DriveCase{{65535, 65536, 131071}, 4096},
                      DriveCase{{300000, 7}, 40960}, DriveCase{{511, 479}, 97}));

}  // namespace

// The report's numbers at the borders of 32 bits: an image of a FAT32 file
// of 4 GiB - 1 is 4,294,967,840 bytes long, and the total must say so.
TEST(Report, TotalsPastFourGibibytesAreWrittenInFull) {
    struct Case {
        uint64_t bytes;
        uint32_t files;
        const char* total;
    };
    // 4294967296 would print as 0 from a 32-bit total, and 10000000000000000000 has the top bit of
    // 64 set, so signed arithmetic would make it negative. The last case has the most digits in
    // both numbers and so the longest report.
    for (const Case& c : {Case{0, 0, "0"}, Case{513, 1, "513"}, Case{4294967295u, 7, "4294967295"},
                          Case{4294967296u, 1, "4294967296"}, Case{4294967840u, 1, "4294967840"},
                          Case{10000000000000000000u, 10, "10000000000000000000"},
                          Case{UINT64_MAX, UINT32_MAX, "18446744073709551615"}}) {
        // The spare 8 bytes let a report slightly too long land inside the array, where the length
        // check below can see it.
        char text[REPORT_SIZE + 8];
        // No zero byte is left in the buffer, so the text ends properly only if compose_report
        // writes the terminator itself.
        memset(text, 'x', sizeof text);
        compose_report(text, c.bytes, c.files);
        // 0xFF and the byte after it switch the colour and take no column. The literal is split
        // before "Bytes" because B is a hexadecimal digit and would be read as part of the escape.
        const std::string expected = std::string("\r\n\r\n") + c.total + " \xff\x0f" "Bytes Copied in \xff\x0e" +
                                     std::to_string(c.files) + "\xff\x0f files\r\n\xff\x0bGood-Bye!\r\n";
        EXPECT_EQ(std::string(text), expected) << c.total;
        EXPECT_LE(strlen(text) + 1, REPORT_SIZE) << c.total;
    }
}
