// The image walk: where each entry and its data lie, where the walk stops on
// an image no capture writes, and that it reads what the capture writes as
// the tests' own reader does.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "fake/fake_platform.h"
#include "image/image_walk.h"

namespace {

struct Step {
    WalkStep step;
    uint32_t index;
    uint64_t offset;
    uint32_t size;
    bool operator==(const Step&) const = default;
};

std::vector<uint8_t> record(const char* name11, uint32_t size, uint8_t attributes = 0x20) {
    std::vector<uint8_t> r(FILE_RECORD_SIZE, 0);
    memcpy(r.data() + RECORD_NAME, name11, RECORD_NAME_BYTES + RECORD_EXTENSION_BYTES);
    r[RECORD_ATTRIBUTES] = attributes;
    store_le32(r.data() + RECORD_SIZE, size);
    return r;
}

// A header of zeros, then the pieces as given.
std::vector<uint8_t> image_of(const std::vector<std::vector<uint8_t>>& pieces) {
    std::vector<uint8_t> image(IMAGE_HEADER_SIZE, 0);
    for (const std::vector<uint8_t>& piece : pieces) {
        image.insert(image.end(), piece.begin(), piece.end());
    }
    return image;
}

// Every step of a walk over an image held whole, up to the first that is
// not an entry.
std::vector<Step> walk_all(const std::vector<uint8_t>& image, uint64_t end,
                           WalkRule rule = WALK_CAPTURE_RECORDS) {
    std::vector<Step> steps;
    ImageWalk walk;
    walk_start(&walk, end, rule);
    ImageEntry entry;
    for (;;) {
        WalkStep step = walk_ahead(&walk, &entry);
        if (step == WALK_ENTRY) {
            memcpy(entry.record, image.data() + entry.offset, FILE_RECORD_SIZE);
            step = walk_record(&walk, &entry);
            if (step == WALK_ENTRY) {
                EXPECT_EQ(entry.data_offset, entry.offset + FILE_RECORD_SIZE);
                EXPECT_EQ(walk.offset, entry.data_offset + entry.size);
            }
        }
        steps.push_back({step, entry.index, entry.offset, entry.size});
        if (step != WALK_ENTRY) {
            return steps;
        }
    }
}
std::vector<Step> walk_all(const std::vector<uint8_t>& image) {
    return walk_all(image, image.size());
}

TEST(ImageWalk, StepsFromEntryToEntryToTheExactEnd) {
    const std::vector<uint8_t> data(5, 0xAB);
    const std::vector<uint8_t> image =
        image_of({record("IO      SYS", 5), data, record("EMPTY      ", 0), record("Z          ", 1), {0x01}});
    const std::vector<Step> expected = {
        {WALK_ENTRY, 1, 513, 5},
        {WALK_ENTRY, 2, 513 + 32 + 5, 0},
        {WALK_ENTRY, 3, 513 + 32 + 5 + 32, 1},
        {WALK_END, 4, 513 + 32 + 5 + 32 + 32 + 1, 0},
    };
    EXPECT_EQ(walk_all(image), expected);
    EXPECT_EQ(walk_all(image_of({})), (std::vector<Step>{{WALK_END, 1, 513, 0}}));
}

// Each way an image can end early or hold what no capture writes, and the
// order in which the walk names them.
TEST(ImageWalk, StopsAtTheFirstEntryThatDoesNotFitOrIsNotAFile) {
    struct Case {
        const char* what;
        std::vector<uint8_t> image;
        Step last;
    };
    std::vector<uint8_t> reserved = record("RESERVED   ", 0);
    reserved[RECORD_RESERVED + 3] = 1;
    const std::vector<uint8_t> one = record("ONE        ", 0);
    const std::vector<Case> cases = {
        {"31 bytes of a record", image_of({one, std::vector<uint8_t>(31, 'A')}), {WALK_TRUNCATED_RECORD, 2, 545, 0}},
        {"data cut short", image_of({one, record("CUT        ", 10), std::vector<uint8_t>(9, 0)}),
         {WALK_TRUNCATED_DATA, 2, 545, 10}},
        {"a size past 4 GiB of image", image_of({record("HUGE       ", 0xFFFFFFFF)}),
         {WALK_TRUNCATED_DATA, 1, 513, 0xFFFFFFFF}},
        {"a directory", image_of({one, record("DIR        ", 0, 0x10)}), {WALK_REFUSED_RECORD, 2, 545, 0}},
        {"a volume label whose size runs past the end is refused, not cut",
         image_of({record("LABEL      ", 1000, 0x08)}), {WALK_REFUSED_RECORD, 1, 513, 1000}},
        {"a reserved byte set", image_of({reserved}), {WALK_REFUSED_RECORD, 1, 513, 0}},
        {"a blank name", image_of({record("        TXT", 0)}), {WALK_REFUSED_RECORD, 1, 513, 0}},
        {"a wildcard in the name", image_of({record("A*         ", 0)}), {WALK_REFUSED_RECORD, 1, 513, 0}},
        {"a control byte in the extension", image_of({record("A       \x01  ", 0)}),
         {WALK_REFUSED_RECORD, 1, 513, 0}},
    };
    for (const Case& c : cases) {
        const std::vector<Step> steps = walk_all(c.image);
        ASSERT_FALSE(steps.empty());
        EXPECT_EQ(steps.back(), c.last) << c.what;
    }
}

TEST(ImageWalk, StopsBehindAsManyRecordsAsARootHolds) {
    std::vector<uint8_t> image(IMAGE_HEADER_SIZE, 0);
    const std::vector<uint8_t> empty = record("E          ", 0);
    for (uint32_t i = 0; i <= MAX_IMAGE_RECORDS; ++i) {
        image.insert(image.end(), empty.begin(), empty.end());
    }
    const std::vector<Step> steps = walk_all(image);
    ASSERT_EQ(steps.size(), MAX_IMAGE_RECORDS + 1u);
    const uint64_t last = IMAGE_HEADER_SIZE + uint64_t{MAX_IMAGE_RECORDS} * FILE_RECORD_SIZE;
    EXPECT_EQ(steps.back(), (Step{WALK_TOO_MANY, MAX_IMAGE_RECORDS + 1, last, 0}));
    // One record fewer is a whole image.
    image.resize(image.size() - FILE_RECORD_SIZE);
    EXPECT_EQ(walk_all(image).back().step, WALK_END);
}

// The layout alone: a name with a byte no DOS name holds, as a damaged
// directory gives the search, and a directory bit still walk as entries.
TEST(ImageWalk, UnderAnyRecordsOnlyTheLayoutCounts) {
    const std::vector<uint8_t> image =
        image_of({record("A>B        ", 2), {7, 7}, record("DIR        ", 0, 0x10), record("CUT        ", 5), {1}});
    const std::vector<Step> expected = {
        {WALK_ENTRY, 1, 513, 2},
        {WALK_ENTRY, 2, 513 + 34, 0},
        {WALK_TRUNCATED_DATA, 3, 513 + 34 + 32, 5},
    };
    EXPECT_EQ(walk_all(image, image.size(), WALK_ANY_RECORDS), expected);
    EXPECT_EQ(walk_all(image).front().step, WALK_REFUSED_RECORD);
}

// A stream walked as it comes: no record is cut short before its end is known.
TEST(ImageWalk, AStreamOfUnknownLengthIsNeverCut) {
    const std::vector<uint8_t> image = image_of({record("A          ", 3), {1, 2, 3}, record("B          ", 100000),
                                                 record("C          ", 0, 0x10)});
    ImageWalk walk;
    walk_start(&walk, IMAGE_END_UNKNOWN);
    ImageEntry entry;
    ASSERT_EQ(walk_ahead(&walk, &entry), WALK_ENTRY);
    memcpy(entry.record, image.data() + entry.offset, FILE_RECORD_SIZE);
    ASSERT_EQ(walk_record(&walk, &entry), WALK_ENTRY);
    ASSERT_EQ(walk_ahead(&walk, &entry), WALK_ENTRY);
    memcpy(entry.record, image.data() + entry.offset, FILE_RECORD_SIZE);
    EXPECT_EQ(walk_record(&walk, &entry), WALK_ENTRY);
    EXPECT_EQ(walk.offset, 513u + 32 + 3 + 32 + 100000);
}

// What the capture writes, the walk reads as the tests' own reader does.
TEST(ImageWalk, ReadsACaptureAsTheTestsReaderDoes) {
    fake_reset();
    fake_drive_a({{"IO.SYS", 0x27, 0x1234, 0x5678, fake_bytes(70000, 3)},
                  {"EMPTY", 0x20, 0, 0, {}},
                  {"A.B", 0x01, 0, 0, fake_bytes(1, 4)}});
    ASSERT_EQ(fake_run({"A:", "/B"}), 0);
    const std::vector<uint8_t>& image = fake.files["BOOT.QVT"].data;
    std::vector<FakeImageEntry> oracle;
    ASSERT_TRUE(fake_walk_image(image, &oracle));
    const std::vector<Step> steps = walk_all(image);
    ASSERT_EQ(steps.size(), oracle.size() + 1);
    uint64_t offset = IMAGE_HEADER_SIZE;
    for (size_t i = 0; i < oracle.size(); ++i) {
        EXPECT_EQ(steps[i], (Step{WALK_ENTRY, static_cast<uint32_t>(i + 1), offset,
                                  static_cast<uint32_t>(oracle[i].data.size())}));
        offset += FILE_RECORD_SIZE + oracle[i].data.size();
    }
    EXPECT_EQ(steps.back().step, WALK_END);
}

}  // namespace
