// The command line: upper-casing, options, drive, filename, last wins, and
// the statuses 1 and 2 with their texts.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fake/fake_platform.h"
#include "run/command_line.h"
#include "settings/run_settings.h"

namespace {

// The texts a run wrote, read back from the page, rows joined by '|'.
std::string screen_text() {
    // Empty rows are left out, so an empty result means nothing stands on the page, while the
    // position of a text is lost; tests that care about the row read it through fake_row_trimmed.
    std::string text;
    for (int row = 0; row <= fake.rows_minus_one; ++row) {
        const std::string r = fake_row_trimmed(row);
        if (!r.empty()) {
            text += (text.empty() ? "" : "|") + r;
        }
    }
    return text;
}

// The drive, mode and flags are compared even when status is not 0, so a case also pins what
// parsing had stored before it stopped: {"A:", "/SX"} ends with 2 but keeps drive 0.
struct ParseCase {
    std::vector<std::string> arguments;
    int status;                 // of parse_command_line
    uint8_t drive;
    uint8_t boot_mode;
    bool replace;
    bool batch;
    std::string image_path;     // "" when the run ends before the path is set
};

class CommandLine : public ::testing::TestWithParam<ParseCase> {};

TEST_P(CommandLine, FillsTheSettings) {
    const ParseCase& c = GetParam();
    fake_reset();
    // run_settings is shared by the whole program, so without this an option of one case could
    // still count in the next.
    run_settings = RunSettings{};
    // Writable copies, because argv holds plain char pointers and the strings of the case are
    // const.
    std::vector<std::vector<char>> storage;
    std::vector<char*> argv;
    storage.push_back({'/', 'o', 'p', 't', '/', 'q', 'v', 't', 'b', 'o', 'o', 't', '\0'});
    for (const std::string& a : c.arguments) {
        storage.emplace_back(a.begin(), a.end());
        // The iterator range brings no terminator, and adding one may move the buffer. That is why
        // argv is filled in a second loop, when no string changes any more.
        storage.back().push_back('\0');
    }
    for (auto& s : storage) {
        argv.push_back(s.data());
    }
    // With no variables at all, QVTFILES cannot alter the default path, which therefore stays
    // DEFAULT.
    char* environment[] = {nullptr};
    EXPECT_EQ(parse_command_line(static_cast<int>(argv.size()), argv.data(), environment), c.status);
    EXPECT_EQ(run_settings.drive, c.drive);
    EXPECT_EQ(run_settings.boot_mode, c.boot_mode);
    EXPECT_EQ(run_settings.replace, c.replace);
    EXPECT_EQ(run_settings.batch, c.batch);
    EXPECT_EQ(std::string(run_settings.image_path), c.image_path);
}

constexpr uint8_t AUTO = BOOT_MODE_AUTO;
const std::string DEFAULT = "BOOT.QVT";  // a host's: in the current directory

// The expected drives equal the character minus 'A', kept in a byte: "c:" gives 2 after
// upper-casing, "1:" gives 49 - 65 = -16, stored as 240, and "@:" gives 64 - 65 = -1, stored as
// 255. That last value is also what a run without a drive holds, hence status 1. An invalid option
// gives 2 whether or not a drive is there. In {"A:\\", "A"} neither argument is a drive; both
// count as filenames and the later one stays.
INSTANTIATE_TEST_SUITE_P(
    Rules, CommandLine,
    ::testing::Values(
        ParseCase{{}, 1, 255, AUTO, false, false, ""},
        ParseCase{{"/B"}, 1, 255, AUTO, false, true, DEFAULT},
        ParseCase{{"a:"}, 0, 0, AUTO, false, false, DEFAULT},
        ParseCase{{"A:", "B:"}, 0, 1, AUTO, false, false, DEFAULT},
        ParseCase{{"1:"}, 0, 240, AUTO, false, false, DEFAULT},
        ParseCase{{"@:"}, 1, 255, AUTO, false, false, DEFAULT},
        ParseCase{{"A:", "/S", "/X"}, 0, 0, BOOT_EXTENDED, false, false, DEFAULT},
        ParseCase{{"/x", "/s", "A:"}, 0, 0, BOOT_STANDARD, false, false, DEFAULT},
        ParseCase{{"/r", "/b", "c:"}, 0, 2, AUTO, true, true, DEFAULT},
        ParseCase{{"A:\\", "A"}, 1, 255, AUTO, false, false, "A"},
        ParseCase{{"A:", "one.img", "a:\\img\\boot.img"}, 0, 0, AUTO, false, false, "a:\\img\\boot.img"},  // a host keeps a name's case
        ParseCase{{"/q"}, 2, 255, AUTO, false, false, DEFAULT},
        ParseCase{{"A:", "/"}, 2, 0, AUTO, false, false, DEFAULT},
        ParseCase{{"A:", "/SX"}, 2, 0, AUTO, false, false, DEFAULT},
        ParseCase{{"A:", "/S1"}, 2, 0, AUTO, false, false, DEFAULT},
        ParseCase{{"/?", "A:"}, 2, 255, AUTO, false, false, DEFAULT},
        // An absolute host path is a filename, not an option.
        ParseCase{{"A:", "/srv/tftp/boot.qvt"}, 0, 0, AUTO, false, false, "/srv/tftp/boot.qvt"},
        ParseCase{{"A:", "/boot.qvt"}, 2, 0, AUTO, false, false, DEFAULT},
        // The options after an invalid one are not looked at.
        ParseCase{{"/Q", "/R", "A:"}, 2, 255, AUTO, false, false, DEFAULT},
        // On a host '-' starts an option, never a filename: only --help, -h
        // and --version exist, as typed.
        ParseCase{{"A:", "-x"}, 2, 0, AUTO, false, false, DEFAULT},
        ParseCase{{"A:", "--HELP"}, 2, 0, AUTO, false, false, DEFAULT},
        ParseCase{{"A:", "-R"}, 2, 0, AUTO, false, false, DEFAULT},
        ParseCase{{"A:", "-"}, 2, 0, AUTO, false, false, DEFAULT},
        ParseCase{{"A:", "--"}, 2, 0, AUTO, false, false, DEFAULT},
        ParseCase{{"A:", "./-x"}, 0, 0, AUTO, false, false, "./-x"}));

// Compared up to the first newline, which is not part of the expected text.
struct HelpCase {
    std::vector<std::string> arguments;
    std::string first_line;  // of what goes to standard output
};

class HelpAndVersion : public ::testing::TestWithParam<HelpCase> {};

// Taken before anything else: no banner, no memory, no file, status 0, and
// plain text on standard output.
TEST_P(HelpAndVersion, PrintPlainTextAndEndTheRun) {
    const HelpCase& c = GetParam();
    fake_reset();
    EXPECT_EQ(fake_run(c.arguments), 0);
    EXPECT_EQ(fake.printed.substr(0, fake.printed.find('\n')), c.first_line);
    // find_first_of treats the string as a set, so npos means that neither byte occurs anywhere in
    // the output.
    EXPECT_EQ(fake.printed.find_first_of("\r\xff"), std::string::npos);
    EXPECT_EQ(screen_text(), "");
    EXPECT_EQ(fake.allocations, 0u);
    EXPECT_TRUE(fake.files.empty());
}

// These arguments take effect wherever they stand: "-x" would be refused with 2 on its own, yet
// before or after them it does no harm. Of --version and --help the first one decides.
INSTANTIATE_TEST_SUITE_P(
    Host, HelpAndVersion,
    ::testing::Values(HelpCase{{"--help"}, "Usage: QVTBOOT D: [Filename] [/X] [/S] [/R] [/B]"},
                      HelpCase{{"-h"}, "Usage: QVTBOOT D: [Filename] [/X] [/S] [/R] [/B]"},
                      HelpCase{{"/b", "A:", "--help", "-x"}, "Usage: QVTBOOT D: [Filename] [/X] [/S] [/R] [/B]"},
                      HelpCase{{"--version"}, "qvtboot 1.00"},
                      HelpCase{{"-x", "--version", "--help"}, "qvtboot 1.00"}));

// Only fragments are looked for, so the rest of the help can change without touching this test.
// The exit status heading and its first row form one fragment and must stay adjacent.
TEST(HelpAndVersionText, HelpHoldsTheUsageAndTheHostsLines) {
    fake_reset();
    fake_run({"--help"});
    for (const char* line : {"/B       - Batch mode (no screen output)\n", "QVTBOOT_DRIVE_X", "Exit status:\n  0    done\n",
                             "man qvtboot"}) {
        EXPECT_NE(fake.printed.find(line), std::string::npos) << line;
    }
}

// The index counts as argv does, with the program at 0: "A:" is 1, "/b" is 2 and "-Q" is 3. Batch
// mode does not keep the argument from being recorded.
TEST(HelpAndVersionText, TheRefusedArgumentIsNamedToTheHost) {
    fake_reset();
    EXPECT_EQ(fake_run({"A:", "/b", "-Q"}), 2);
    EXPECT_EQ(fake.refused_argument, 3);
    fake_reset();
    EXPECT_EQ(fake_run({"/z"}), 2);
    EXPECT_EQ(fake.refused_argument, 1);
}

TEST(CommandLineTexts, NoArgumentsShowBannerAndUsage) {
    fake_reset();
    EXPECT_EQ(fake_run({}), 1);
    EXPECT_EQ(fake_row(0).substr(0, 4), "\xdf\xdc\xdf\xdc");
    // The first three cells, the left frame, are skipped, so the expected text begins at column 3.
    EXPECT_EQ(fake_row_trimmed(2).substr(3), "  \xc4\xc4\xc4\xc4\xc4\xc4 QVT Boot Image Maker \xc4\xc4\xc4\xc4\xc4\xc4   \xdf\xdc\xdf");
    EXPECT_EQ(fake_row_trimmed(3), "\xdf\xdc\xdf          Version 1.00 (1992)          \xdf\xdc\xdf");
    EXPECT_EQ(fake_row_trimmed(6), "Usage: QVTBOOT D: [Filename] [/X] [/S] [/R] [/B]");
    EXPECT_EQ(fake_row_trimmed(7), "");
    EXPECT_EQ(fake_row_trimmed(12), "/B       - Batch mode (no screen output)");
    // The last usage line is in row 12, and the cursor waits at the row below it.
    EXPECT_EQ(fake.cursor_row, 13);
    // White frame, yellow title, light cyan usage.
    EXPECT_EQ(fake_attribute(0, 0), 0x0F);
    // In row 2 the line before the title begins at column 5 and its "Q" stands at 12. The 20
    // letters and spaces end at 31, the second line fills 33 to 38, and after three blanks the
    // right frame starts at 42, white again.
    EXPECT_EQ(fake_attribute(2, 5), 0x0E);
    EXPECT_EQ(fake_attribute(2, 12), 0x0E);
    EXPECT_EQ(fake_attribute(2, 42), 0x0F);
    EXPECT_EQ(fake_attribute(6, 0), 0x0B);
    // Nothing was taken or created.
    EXPECT_EQ(fake.allocations, 0u);
    EXPECT_TRUE(fake.files.empty());
}

// No drive is given either, but the invalid option decides: status 2 and its own message, in the
// row where the usage would otherwise begin.
TEST(CommandLineTexts, InvalidOptionIsShownUpperCased) {
    fake_reset();
    EXPECT_EQ(fake_run({"/q"}), 2);
    EXPECT_EQ(fake_row_trimmed(6), "Invalid option: \"/Q\"");
    EXPECT_EQ(fake_attribute(6, 0), 0x0E);
}

// The status is the same as without arguments, but a lone filename gets this one line in place of
// the usage.
TEST(CommandLineTexts, MissingDriveAsksForOne) {
    fake_reset();
    EXPECT_EQ(fake_run({"boot.img"}), 1);
    EXPECT_EQ(fake_row_trimmed(6), "Please, specify a drive (QVTBOOT [Enter] lists options)");
    EXPECT_EQ(fake.allocations, 0u);
}

// "/B" alone lacks a drive and gives 1; "/b" with "/q" gives 2. Here "/b" has to come first, since
// options after an invalid one are not looked at.
TEST(CommandLineTexts, BatchShowsNothing) {
    for (const auto& arguments : std::vector<std::vector<std::string>>{{"/B"}, {"/b", "/q"}}) {
        fake_reset();
        const int status = fake_run(arguments);
        EXPECT_EQ(status, arguments.size() == 1 ? 1 : 2);
        EXPECT_EQ(screen_text(), "");
        EXPECT_EQ(fake.cursor_row, 0);
    }
}

// The directories are what the fake platform reports as existing directories; cases that leave
// them out have none.
struct PathCase {
    std::vector<std::string> environment;
    std::string program;
    std::vector<std::string> arguments;
    std::string path;
    std::vector<std::string> directories = {};  // paths that name a directory
};

class DefaultPath : public ::testing::TestWithParam<PathCase> {};

TEST_P(DefaultPath, FollowsTheRule) {
    const PathCase& c = GetParam();
    fake_reset();
    // Set after fake_reset, which would otherwise be free to undo it.
    fake.directories = c.directories;
    // The status is not checked: most cases pass "@:", which counts as no drive, so the run ends
    // with the path already settled and no disk is needed.
    fake_run(c.arguments, c.environment, c.program);
    EXPECT_EQ(std::string(run_settings.image_path), c.path);
}

// The same value "/srv/Images" gives "/srv/Images/BOOT.QVT" when it names a directory and
// "/srv/ImagesBOOT.QVT" when it does not. A value already ending in a separator gets no second
// one. The variable's name must match exactly, in case and length, and a filename argument
// replaces the default whole, prefix included.
INSTANTIATE_TEST_SUITE_P(
    Rule, DefaultPath,
    ::testing::Values(
        // An installed program's directory is no place for the image.
        PathCase{{}, "/usr/local/bin/qvtboot", {"@:"}, "BOOT.QVT"},
        PathCase{{"QVTFILES=/srv/images/"}, "/bin/qvtboot", {"@:"}, "/srv/images/BOOT.QVT", {"/srv/images/"}},
        // A directory gets its separator; anything else stays a prefix as
        // it stands, and the value keeps its case.
        PathCase{{"QVTFILES=/srv/Images"}, "/bin/qvtboot", {"@:"}, "/srv/Images/BOOT.QVT", {"/srv/Images"}},
        PathCase{{"QVTFILES=/srv/Images"}, "/bin/qvtboot", {"@:"}, "/srv/ImagesBOOT.QVT"},
        PathCase{{"QVTFILES=/"}, "/bin/qvtboot", {"@:"}, "/BOOT.QVT", {"/"}},
        PathCase{{"QVTFILES="}, "/bin/qvtboot", {"@:"}, "BOOT.QVT", {""}},
        PathCase{{"qvtfiles=/x/", "QVTFILESX=/y/"}, "/bin/qvtboot", {"@:"}, "BOOT.QVT"},
        PathCase{{"QVTFILES=/srv/"}, "/bin/qvtboot", {"@:", "mine.qvt"}, "mine.qvt"},
        // Without a directory in argument 0, the current directory.
        PathCase{{}, "", {"@:"}, "BOOT.QVT"}));

TEST(DefaultPathLimits, ALongPathIsCutAndFlaggedNeverOverflowed) {
    fake_reset();
    // Longer than the whole buffer, so the cut falls inside the prefix and the default name is
    // lost entirely.
    const std::string directory(IMAGE_PATH_SIZE + 100, 'd');
    fake_run({"@:"}, {"QVTFILES=" + directory});
    EXPECT_TRUE(run_settings.image_path_too_long);
    // One byte less than the buffer, because the terminator needs the last one.
    EXPECT_EQ(std::string(run_settings.image_path).size(), IMAGE_PATH_SIZE - 1u);

    fake_reset();
    // The longest name that still fits: IMAGE_PATH_SIZE - 1 characters and the terminator fill the
    // buffer exactly, so the flag must stay false.
    fake_run({"@:", "x", std::string(IMAGE_PATH_SIZE - 1, 'f')});
    EXPECT_FALSE(run_settings.image_path_too_long);
}

}  // namespace
