// The console writer on a recorded page 0: cells, positions, scrolls and
// colours; the set-up's mode switch, geometry and handlers; batch mode.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "console/console.h"
#include "fake/fake_platform.h"
#include "settings/run_settings.h"

namespace {

// A page of the given size with the cursor at (row, column), set up as a run would.
void page(uint16_t columns, uint8_t rows, uint8_t row, uint8_t column) {
    fake_core_reset();
    fake.columns = columns;
    fake.rows_minus_one = static_cast<uint8_t>(rows - 1);
    fake_clear_page();
    console_setup();
    fake.cursor_row = row;
    fake.cursor_column = column;
}

uint8_t character(int row, int column) {
    return fake.page[(static_cast<size_t>(row) * fake.columns + column) * 2];
}

struct WriteCase {
    const char* what;
    uint16_t columns;
    uint8_t rows;
    uint8_t row, column;       // cursor before
    std::string text;
    uint8_t end_row, end_column;
    uint32_t scrolls;
    int check_row;             // -1: none
    std::string row_text;      // that row, trailing spaces removed
};

class Writer : public ::testing::TestWithParam<WriteCase> {};

TEST_P(Writer, PlacesCellsAndCursor) {
    const WriteCase& c = GetParam();
    page(c.columns, c.rows, c.row, c.column);
    console_write(c.text.c_str());
    EXPECT_EQ(fake.cursor_row, c.end_row) << c.what;
    EXPECT_EQ(fake.cursor_column, c.end_column) << c.what;
    EXPECT_EQ(fake.scrolls, c.scrolls) << c.what;
    if (c.check_row >= 0) {
        EXPECT_EQ(fake_row_trimmed(c.check_row), c.row_text) << c.what;
    }
    EXPECT_FALSE(fake.stored_outside) << c.what;
}

const std::string FULL_ROW(80, 'a');

INSTANTIATE_TEST_SUITE_P(
    Cases, Writer,
    ::testing::Values(
        WriteCase{"empty text keeps the cursor", 80, 25, 5, 7, "", 5, 7, 0, 5, ""},
        WriteCase{"plain text", 80, 25, 2, 3, "hello", 2, 8, 0, 2, "   hello"},
        // The end test follows the stored cell: the page scrolls at once.
        WriteCase{"last cell scrolls at once", 80, 25, 24, 79, "X", 24, 0, 1, 23,
                  std::string(79, ' ') + "X"},
        WriteCase{"full row then CR LF leaves an empty row", 80, 25, 3, 0, FULL_ROW + "\r\nb", 5, 1,
                  0, 4, ""},
        WriteCase{"LF keeps the column", 80, 25, 2, 10, "\n", 3, 10, 0, -1, ""},
        WriteCase{"LF on the last row scrolls, keeps the column", 80, 25, 24, 10, "ab\nc", 24, 13, 1,
                  23, "          ab"},
        WriteCase{"text ending in CR goes to column 0", 80, 25, 2, 4, "hello\r", 2, 0, 0, 2,
                  "    hello"},
        WriteCase{"CR then text overwrites the row", 80, 25, 2, 0, "hello\rJ", 2, 1, 0, 2, "Jello"},
        WriteCase{"forty columns wrap at 40", 40, 25, 0, 0, std::string(45, 'w'), 1, 5, 0, 1,
                  "wwwww"},
        WriteCase{"fifty rows scroll at row 49", 80, 50, 49, 0, "z\n", 49, 1, 1, 48, "z"},
        WriteCase{"tab, backspace and bell are glyphs", 80, 25, 0, 0, "\t\b\a!", 0, 4, 0, 0,
                  "\t\b\a!"},
        // The colour byte after 0xFF is never CR or LF.
        WriteCase{"colour 0x0D and 0x0A do not move", 80, 25, 1, 2, "\xff\x0dM\xff\x0aG", 1, 4, 0, 1,
                  "  MG"},
        WriteCase{"0xFF in a path hides itself and the next byte", 80, 25, 0, 0, "A:\\X\xffYZ.SYS", 0,
                  9, 0, 0, "A:\\XZ.SYS"},
        // A one-row page: every LF scrolls, nothing is moved, the row is blanked.
        WriteCase{"one-row geometry", 80, 1, 0, 0, "abc\r\ndef", 0, 3, 1, 0, "def"},
        WriteCase{"one-row geometry, cursor reported below it", 80, 1, 3, 5, "xy", 0, 2, 0, 0,
                  "xy"}),
    [](const ::testing::TestParamInfo<WriteCase>& info) {
        std::string name = info.param.what;
        std::replace_if(name.begin(), name.end(), [](char ch) { return !isalnum(ch); }, '_');
        return name;
    });

TEST(WriterColour, EveryTextStartsYellowOnTheBackgroundUnderTheCursor) {
    page(80, 25, 0, 0);
    console_write("A\xff\x0f" "BC");
    EXPECT_EQ(fake_attribute(0, 0), 0x0E);
    EXPECT_EQ(fake_attribute(0, 1), 0x0F);
    EXPECT_EQ(fake_attribute(0, 2), 0x0F);
    // The colour lasts to the end of its text only; the next starts yellow
    // on whatever background stands under the cursor.
    fake.page[(0 * 80 + 3) * 2 + 1] = 0x47;
    console_write("D");
    EXPECT_EQ(fake_attribute(0, 3), 0x4E);
}

TEST(WriterColour, AllEightBitsOfTheColourByteAreTaken) {
    page(80, 25, 0, 0);
    fake.page[1] = 0x17;  // blue background under the cursor
    console_write("\xff\x0c" "a\xff\x59" "b");
    EXPECT_EQ(fake_attribute(0, 0), 0x1C);
    EXPECT_EQ(fake_attribute(0, 1), 0x59);
}

TEST(WriterColour, ScrolledInRowTakesTheAttributeInForce) {
    page(80, 25, 24, 0);
    fake.page[(24 * 80) * 2 + 1] = 0x17;
    console_write("q\xff\x0c\n");
    EXPECT_EQ(fake.scrolls, 1u);
    EXPECT_EQ(fake_row_trimmed(23), "q");
    EXPECT_EQ(fake_attribute(23, 0), 0x1E);
    for (int column = 0; column < 80; ++column) {
        ASSERT_EQ(character(24, column), ' ');
        ASSERT_EQ(fake_attribute(24, column), 0x1C) << column;
    }
}

TEST(WriterColour, ColourCodeAgainstTheClosingZeroEndsTheText) {
    // Only a path ending in 0xFF brings this: the text ends, nothing behind
    // its zero is read.
    page(80, 25, 0, 0);
    const char text[] = {'A', 'B', '\xff', '\0', 'Z', 'Z', '\0'};
    console_write(text);
    EXPECT_EQ(fake_row_trimmed(0), "AB");
    EXPECT_EQ(fake.cursor_column, 2);
}

TEST(WriterBatch, LeavesPageAndCursorButNotTheShape) {
    page(80, 25, 4, 9);
    const std::vector<uint8_t> before = fake.page;
    run_settings.batch = true;
    console_write("text\r\nmore\xff\x0c");
    EXPECT_EQ(fake.page, before);
    EXPECT_EQ(fake.cursor_row, 4);
    EXPECT_EQ(fake.cursor_column, 9);
    set_cursor_shape(CURSOR_HIDDEN);
    set_cursor_shape(CURSOR_NORMAL);
    EXPECT_EQ(fake.shapes, (std::vector<uint16_t>{CURSOR_HIDDEN, CURSOR_NORMAL}));
}

struct SetupCase {
    uint16_t crt_port;
    uint16_t regen_bytes;
    uint16_t columns;
    uint8_t rows_minus_one;
    std::vector<uint8_t> modes;  // set by the set-up
    ScreenGeometry geometry;
};

class Setup : public ::testing::TestWithParam<SetupCase> {};

TEST_P(Setup, SwitchesModeOrTakesTheBiosGeometry) {
    const SetupCase& c = GetParam();
    fake_core_reset();
    fake.crt_port = c.crt_port;
    fake.regen_bytes = c.regen_bytes;
    fake.columns = c.columns;
    fake.rows_minus_one = c.rows_minus_one;
    fake_clear_page();
    fake.cursor_row = 3;
    console_setup();
    EXPECT_EQ(fake.modes_set, c.modes);
    const ScreenGeometry& g = screen_geometry;
    EXPECT_EQ(g.video_segment, c.geometry.video_segment);
    EXPECT_EQ(g.columns, c.geometry.columns);
    EXPECT_EQ(g.scroll_cells, c.geometry.scroll_cells);
    EXPECT_EQ(g.screen_bytes, c.geometry.screen_bytes);
    EXPECT_EQ(g.row_bytes, c.geometry.row_bytes);
    // Break check off first; both vectors written with interrupts off.
    EXPECT_EQ(fake.log, (std::vector<std::string>{"break check off", "cli", "vector 23h",
                                                  "vector 24h", "sti"}));
}

INSTANTIATE_TEST_SUITE_P(
    Adapters, Setup,
    ::testing::Values(
        // 16,000 or more switches (unsigned: 0xFFFF too); the mode is 80 x 25.
        SetupCase{0x3D4, 16000, 40, 24, {3}, {0xB800, 80, 1920, 4000, 160}},
        SetupCase{0x3D4, 0xFFFF, 80, 49, {3}, {0xB800, 80, 1920, 4000, 160}},
        SetupCase{0x3B4, 16000, 80, 24, {7}, {0xB000, 80, 1920, 4000, 160}},
        // Only the port's low byte tells monochrome.
        SetupCase{0x12B4, 20000, 80, 24, {7}, {0xB000, 80, 1920, 4000, 160}},
        // Below 16,000 the mode stays and the BIOS rows and columns are taken.
        SetupCase{0x3D4, 15999, 40, 24, {}, {0xB800, 40, 960, 2000, 80}},
        SetupCase{0x3D4, 8000, 80, 49, {}, {0xB800, 80, 3920, 8000, 160}},
        SetupCase{0x3B4, 4000, 80, 24, {}, {0xB000, 80, 1920, 4000, 160}},
        SetupCase{0x3D4, 4000, 80, 0, {}, {0xB800, 80, 0, 160, 160}}));

TEST(SetupModeSwitch, ClearedScreenStartsYellowOnBlackAtTheHome) {
    fake_core_reset();
    fake.regen_bytes = 16384;
    fake.cursor_row = 12;
    for (size_t i = 1; i < fake.page.size(); i += 2) {
        fake.page[i] = 0x47;
    }
    console_setup();
    console_write("hi");
    EXPECT_EQ(fake_row_trimmed(0), "hi");
    EXPECT_EQ(fake_attribute(0, 0), 0x0E);
}

TEST(SetupModeSwitch, BatchRunStillSwitchesAndShowsNothing) {
    fake_reset();
    fake.regen_bytes = 16000;
    fake_drive_a();
    EXPECT_EQ(fake_run({"/B", "A:"}), 0);
    EXPECT_EQ(fake.modes_set, std::vector<uint8_t>{3});
    for (int row = 0; row < 25; ++row) {
        EXPECT_EQ(fake_row_trimmed(row), "") << row;
    }
}

}  // namespace
