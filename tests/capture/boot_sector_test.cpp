// The boot sector: acceptance, type detection or forcing, the type line, and
// the 513-byte header at the start of the image.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "capture/boot_sector.h"
#include "fake/fake_platform.h"
#include "settings/run_settings.h"

namespace {

// Patches a noise-filled 512-byte sector, runs the whole program over a fake drive holding it, and
// reads the outcome from the status, the screen rows, the call log and the image left in the fake
// platform. The table's one test body splits on the expected status: an accepted sector must reach
// the image unchanged with a type byte behind it, a refused one must leave no image and start no
// directory search. Two plain tests cover a drive letter with nothing behind it and the type
// comparison called directly. The fake's state is global, so fake_reset comes before each run.
const std::string IMAGE = "BOOT.QVT";

using Patch = std::pair<size_t, std::string>;  // bytes put at an offset

// Noise everywhere, so that a byte changed on the way shows; then the places
// of a DOS 4 FAT12 sector.
std::vector<uint8_t> sector_with(const std::vector<Patch>& patches) {
    std::vector<uint8_t> s = fake_bytes(512, 42);
    const std::vector<Patch> extended = {
        {0, "\xEB\x3C"}, {38, "\x29"}, {54, "FAT12   "}, {510, "\x55\xAA"}};
    // The caller's patches go in second and win where the two overlap: {0, "\xE9"} replaces the
    // first jump byte and leaves the 0x3C at offset 1. Offset plus length has to stay within 512.
    for (const auto& list : {extended, patches}) {
        for (const auto& [offset, bytes] : list) {
            memcpy(&s[offset], bytes.data(), bytes.size());
        }
    }
    return s;
}

struct SectorCase {
    const char* what;
    std::vector<Patch> patches;
    std::vector<std::string> options;
    // The unreadable case has no patches, so its sector would be accepted; its status 5 comes from
    // this flag alone.
    bool readable;
    int status;
    std::string type;   // "Extended" or "Standard" when accepted
};

class BootSector : public ::testing::TestWithParam<SectorCase> {};

TEST_P(BootSector, IsAcceptedAndTyped) {
    const SectorCase& c = GetParam();
    fake_reset();
    FakeDrive& drive = fake_drive_a();
    drive.sector = sector_with(c.patches);
    drive.readable = c.readable;
    std::vector<std::string> arguments = {"A:"};
    arguments.insert(arguments.end(), c.options.begin(), c.options.end());
    EXPECT_EQ(fake_run(arguments), c.status) << c.what;

    if (c.status == 0) {
        EXPECT_EQ(fake_row_trimmed(6), "Boot sector type: " + c.type) << c.what;
        EXPECT_EQ(fake_attribute(6, 0), 0x0F) << c.what;
        EXPECT_EQ(fake_attribute(6, 17), 0x0F) << c.what;
        // The label with its trailing space fills 18 cells, columns 0 to 17, so the type's first
        // letter stands at 18.
        EXPECT_EQ(fake_attribute(6, 18), 0x0E) << c.what;
        EXPECT_EQ(fake_row_trimmed(9), "513 Bytes Copied in 0 files") << c.what;
        const std::vector<uint8_t>& image = fake.files[IMAGE].data;
        // Another size stops the test here, because the comparison and image[512] below need all
        // 513 bytes.
        ASSERT_EQ(image.size(), 513u) << c.what;
        EXPECT_TRUE(std::equal(drive.sector.begin(), drive.sector.end(), image.begin())) << c.what;
        const uint8_t type = c.type == "Extended" ? 1 : 0;
        EXPECT_EQ(image[512], type) << c.what;
        EXPECT_EQ(run_settings.boot_mode, type) << c.what;
    } else {
        EXPECT_EQ(fake_row_trimmed(6), "") << c.what;
        EXPECT_EQ(fake_row_trimmed(7), "Error reading boot sector") << c.what;
        EXPECT_EQ(fake.files.count(IMAGE), 0u) << c.what;
        // The cursor was never hidden; the stop still sets the normal shape.
        EXPECT_EQ(fake.shapes, std::vector<uint16_t>{0x0607}) << c.what;
        const size_t n = fake.log.size();
        // n is unsigned: with fewer than four entries, n - 4 would wrap round to a huge index.
        ASSERT_GE(n, 4u);
        EXPECT_EQ(fake.log[n - 4], "close") << c.what;
        EXPECT_EQ(fake.log[n - 3], "delete " + IMAGE) << c.what;
        for (const std::string& entry : fake.log) {
            // rfind from position 0 can match only at the start, so this is a prefix test.
            EXPECT_EQ(entry.rfind("find", 0), std::string::npos) << "walk after a refusal";
        }
    }
}

// Patches with zero bytes are built with an explicit length; a bare literal would end at its first
// zero and patch too little.
INSTANTIATE_TEST_SUITE_P(
    Sectors, BootSector,
    ::testing::Values(
        SectorCase{"DOS 4 FAT12", {}, {}, true, 0, "Extended"},
        SectorCase{"other jump displacement", {{1, "\x02"}}, {}, true, 0, "Extended"},
        SectorCase{"FAT16", {{54, "FAT16   "}}, {}, true, 0, "Standard"},
        SectorCase{"lower case", {{54, "fat12   "}}, {}, true, 0, "Standard"},
        SectorCase{"zeros after FAT12", {{54, std::string("FAT12\0\0\0", 8)}}, {}, true, 0,
                   "Standard"},
        SectorCase{"signature 0x28", {{38, "\x28"}}, {}, true, 0, "Standard"},
        SectorCase{"/X forces Extended", {{38, std::string(1, '\0')}, {54, std::string(8, '\0')}},
                   {"/X"}, true, 0, "Extended"},
        SectorCase{"/S forces Standard", {}, {"/S"}, true, 0, "Standard"},
        SectorCase{"near jump", {{0, "\xE9"}}, {}, true, 5, ""},
        SectorCase{"jump displacement 1", {{1, "\x01"}}, {}, true, 5, ""},
        SectorCase{"no boot signature", {{510, std::string(2, '\0')}}, {}, true, 5, ""},
        SectorCase{"signature bytes swapped", {{510, "\xAA\x55"}}, {}, true, 5, ""},
        SectorCase{"forcing does not accept", {{0, "\xE9"}}, {"/X"}, true, 5, ""},
        SectorCase{"unreadable drive", {}, {}, false, 5, ""}));

TEST(BootSectorDrive, ADriveThatNamesNothingFailsTheRead) {
    fake_reset();
    fake_drive_a();
    EXPECT_EQ(fake_run({"Q:"}), 5);
    EXPECT_EQ(fake_row_trimmed(7), "Error reading boot sector");
    EXPECT_TRUE(fake.files.empty());
    // Drives count from A as 0, which makes Q number 16.
    EXPECT_NE(std::find(fake.log.begin(), fake.log.end(), "absolute read 16"), fake.log.end());
}

TEST(BootSectorDetect, ComparesAllEightBytes) {
    std::vector<uint8_t> s = sector_with({});
    EXPECT_EQ(detect_boot_type(s.data()), BOOT_EXTENDED);
    for (size_t i = 0; i < 8; ++i) {
        std::vector<uint8_t> t = s;
        // Each round flips one bit in a fresh copy, so exactly one byte differs; the last three
        // rounds hit the padding spaces.
        t[54 + i] ^= 0x01;
        EXPECT_EQ(detect_boot_type(t.data()), BOOT_STANDARD) << i;
    }
}

}  // namespace
