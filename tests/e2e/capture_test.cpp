// Whole captures of real diskette images made by mkfs.fat, mtools and
// syslinux, through the product binary.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "image/format.h"
#include "support/disk_images.h"
#include "support/qvtboot_run.h"
#include "support/terminal.h"

namespace {

// Runs qvtboot against FAT diskette images and checks three things it leaves behind: exit status,
// log text and the image written. Each test builds its diskette in its own TempDir, names it to
// the program through QVTBOOT_DRIVE_A, which drive_a spells, then parses the result with
// read_image or compares raw bytes. The diskette has to be complete before the run, because
// expected sectors and file contents are read back from the same disk image. Successful captures
// come first, then sources and image paths that must be refused with a given status and closing
// log line.
std::string drive_a(const std::string& image) {
    return "QVTBOOT_DRIVE_A=" + image;
}

// Trailing line feeds are dropped first, so a log ending in "Good-Bye!\n" gives "Good-Bye!" and
// not an empty string. Text without a line feed comes back whole, and empty text stays empty.
std::string last_line(const std::string& log) {
    std::string text = log;
    while (!text.empty() && text.back() == '\n') {
        text.pop_back();
    }
    const size_t start = text.rfind('\n');
    return start == std::string::npos ? text : text.substr(start + 1);
}

// The typical run: a DOS 4 diskette holding a label and three files.
std::string make_typical_diskette(const TempDir& dir) {
    const std::string disk = dir.file("typical.img");
    make_fat_image(disk, 1440, {"-n", "TYPICAL"});
    // Other tests rely on these three sizes. 33430 + 37394 + 47845 is 118669 bytes of data; with
    // 32 bytes ahead of each file and a header of 513 bytes that makes the 119278 they expect.
    // Changing a size here means changing that number there.
    add_file(disk, "ONE.SYS", patterned_bytes(33430, 1));
    add_file(disk, "TWO.SYS", patterned_bytes(37394, 2));
    add_file(disk, "THREE.COM", patterned_bytes(47845, 3));
    return disk;
}

// One diskette format: the size and options go to make_fat_image, and name only labels failed
// checks.
struct FormatCase {
    const char* name;
    uint32_t kib;
    std::vector<std::string> options;
    int boot_type;  // detected
};

class Formats : public ::testing::TestWithParam<FormatCase> {};

// Captures the same diskette three times: once with the type detected, then with /X and /S, which
// must override detection. The stored sector must match the disk in all three runs, so the options
// may change the type byte alone.
TEST_P(Formats, HeaderIsTheSectorAndItsType) {
    const FormatCase& c = GetParam();
    TempDir dir;
    const std::string disk = dir.file("disk.img");
    make_fat_image(disk, c.kib, c.options);
    add_file(disk, "IO.SYS", "io");
    const std::string sector = read_host_file(disk).substr(0, 512);

    for (const auto& [option, type] : std::vector<std::pair<std::string, int>>{
             {"", c.boot_type}, {"/X", 1}, {"/S", 0}}) {
        // Dropping the slash keeps the option from adding a directory to the path: "/X" gives
        // outX.qvt, and no option gives out.qvt. Separate names also matter because an existing
        // image is refused without /R.
        const std::string image = dir.file("out" + option.substr(option.empty() ? 0 : 1) + ".qvt");
        std::vector<std::string> arguments{"A:", image, "/B"};
        if (!option.empty()) {
            arguments.push_back(option);
        }
        const QvtbootResult r = run_qvtboot(arguments, {drive_a(disk)});
        ASSERT_EQ(r.status, 0) << c.name << " " << option;
        const ImageContents contents = read_image(image);
        EXPECT_TRUE(contents.sector == sector) << c.name;
        EXPECT_EQ(contents.boot_type, type) << c.name << " " << option;
        // Stops here on a wrong count, since the next line indexes the first entry.
        ASSERT_EQ(contents.entries.size(), 1u);
        EXPECT_EQ(contents.entries[0].data, "io");
    }
}

// FAT12 expects type 1, FAT16 and FAT32 expect 0. With both kinds present, /X and /S are each
// tried on disks where they contradict the detected type.
INSTANTIATE_TEST_SUITE_P(
    MkfsFat, Formats,
    ::testing::Values(FormatCase{"FAT12 360 KiB", 360, {"-F", "12"}, 1},
                      FormatCase{"FAT12 1.44 MiB", 1440, {}, 1},
                      FormatCase{"FAT16", 32768, {"-F", "16"}, 0},
                      FormatCase{"FAT32", 65536, {"-F", "32"}, 0}));

TEST(Capture, TypicalRunLogsLineForLine) {
    TempDir dir;
    const std::string disk = make_typical_diskette(dir);
    // No image path is given, so the run has to put BOOT.QVT in the directory that QVTFILES names.
    const QvtbootResult r = run_qvtboot({"A:"}, {drive_a(disk), "QVTFILES=" + dir.path + "/"});
    EXPECT_EQ(r.status, 0);
    const std::string expected_tail =
        "Boot sector type: Extended\n"
        "A:\\ONE.SYS\n"
        "A:\\TWO.SYS\n"
        "A:\\THREE.COM\n"
        "\n"
        "119278 Bytes Copied in 3 files\n"
        "Good-Bye!\n";
    // Without this check a short log would make the unsigned subtraction below wrap round, and
    // substr would throw instead of failing the test cleanly.
    ASSERT_GE(r.output.size(), expected_tail.size());
    EXPECT_EQ(r.output.substr(r.output.size() - expected_tail.size()), expected_tail);
    // Six lines come before the tail and seven belong to it, the blank one included. The terminal
    // test finds the boot sector type on row 6, counted from 0, for the same reason.
    EXPECT_EQ(std::count(r.output.begin(), r.output.end(), '\n'), 6 + 7);

    const std::string image = dir.file("BOOT.QVT");
    EXPECT_EQ(read_host_file(image).size(), 119278u);
    const ImageContents contents = read_image(image);
    EXPECT_TRUE(contents.whole);
    EXPECT_EQ(contents.boot_type, 1);
    ASSERT_EQ(contents.entries.size(), 3u);
    EXPECT_EQ(contents.entries[0].name, "ONE     SYS");
    EXPECT_EQ(contents.entries[2].name, "THREE   COM");
    EXPECT_TRUE(contents.entries[1].data == mtype(disk, "TWO.SYS"));
    EXPECT_TRUE(contents.entries[2].data == patterned_bytes(47845, 3));
    // Only the image is left in its directory: no temporary file.
    std::vector<std::string> names = directory_names(dir.path);
    // Directory order is not fixed, so the names are sorted before comparing; capitals sort ahead
    // of small letters.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"BOOT.QVT", "typical.img"}));

    // Batch: nothing printed, the same image.
    const QvtbootResult batch = run_qvtboot({"a:", dir.path + "/batch.qvt", "/b"}, {drive_a(disk)});
    EXPECT_EQ(batch.status, 0);
    EXPECT_EQ(batch.output, "");
    EXPECT_TRUE(read_host_file(dir.file("batch.qvt")) == read_host_file(image));
}

TEST(Capture, TypicalRunInATerminal) {
    TempDir dir;
    const std::string disk = make_typical_diskette(dir);
    TmuxSession session;
    // Clearing the screen first puts the program's output at the top row, which the fixed row
    // numbers below depend on.
    ASSERT_TRUE(tmux_start(&session, 80, 25,
                           std::string("clear; ") + QVTBOOT_BINARY + " A: " + dir.path + "/BOOT.QVT",
                           {drive_a(disk)}));
    // Starts at a value that cannot pass for success if no status is stored.
    int status = -1;
    ASSERT_TRUE(tmux_wait_exit(session, &status));
    EXPECT_EQ(status, 0);
    const std::string screen = tmux_capture(session);
    std::vector<std::string> rows;
    for (size_t start = 0; start < screen.size();) {
        const size_t end = screen.find('\n', start);
        // On a last row without a line feed, end is npos; the length is then huge and substr cuts
        // it at the end of the text.
        rows.push_back(screen.substr(start, end - start));
        start = end == std::string::npos ? screen.size() : end + 1;
    }
    ASSERT_GE(rows.size(), 12u);
    EXPECT_EQ(rows[6], "Boot sector type: Extended");
    // The three paths share one row here, where the plain log gives each its own line. The total
    // therefore stands two rows higher than in that log: row 9 instead of 11.
    EXPECT_EQ(rows[7], "A:\\THREE.COM");  // the last progress path stays
    EXPECT_EQ(rows[8], "");                // one unwritten row
    EXPECT_EQ(rows[9], "119278 Bytes Copied in 3 files");
    EXPECT_EQ(rows[10], "Good-Bye!");
    const std::string coloured = tmux_capture(session, true);
    // tmux leaves out a colour that the cell before already had.
    EXPECT_NE(coloured.find("\x1b[93mExtended"), std::string::npos);
    EXPECT_NE(coloured.find("119278 \x1b[97mBytes Copied in \x1b[93m3\x1b[97m files"), std::string::npos);
    EXPECT_NE(coloured.find("\x1b[96mGood-Bye!"), std::string::npos);
    EXPECT_TRUE(tmux_cursor_shown(session));
    tmux_stop(session);
}

// Uses mtools as an independent reader: the captured names must equal mdir's list in the same
// order, and the data must equal what mtype prints. The label, the directory, the file inside it
// and the deleted file must not appear.
TEST(Capture, RootFilesAsMtoolsSeesThem) {
    TempDir dir;
    const std::string disk = dir.file("mixed.img");
    make_fat_image(disk, 1440, {"-n", "MIXED"});
    add_file(disk, "ZED.TXT", "last name first");
    add_file(disk, "IO.SYS", patterned_bytes(22000, 4));
    set_attributes(disk, "IO.SYS", {"+h", "+s", "+r"});
    add_file(disk, "README", "no extension");
    add_file(disk, "A.B", "");
    add_file(disk, "LONGNAME.EXT", "eight and three");
    add_file(disk, "A long file name.text", "long");
    make_directory(disk, "SUBDIR");
    add_file(disk, "SUBDIR/INNER.TXT", "not captured");
    add_file(disk, "GONE.TXT", "deleted");
    delete_file(disk, "GONE.TXT");

    const QvtbootResult r = run_qvtboot({"A:", dir.path + "/m.qvt"}, {drive_a(disk)});
    ASSERT_EQ(r.status, 0) << r.output;
    const ImageContents image = read_image(dir.file("m.qvt"));
    ASSERT_TRUE(image.whole);

    std::vector<std::string> expected;  // mdir's order, files only
    for (const MdirEntry& e : mdir_root(disk)) {
        if (!e.directory) {
            expected.push_back(e.name);
        }
    }
    std::vector<std::string> captured;
    for (const CapturedFile& e : image.entries) {
        std::string base = e.name.substr(0, 8);
        std::string extension = e.name.substr(8);
        // Turns the padded 8+3 name back into the form mtools uses: "A       B  " becomes "A.B".
        // For a blank extension find_last_not_of returns npos, and adding 1 wraps to 0, so the
        // whole field is erased and README gets no dot.
        base.erase(base.find_last_not_of(' ') + 1);
        extension.erase(extension.find_last_not_of(' ') + 1);
        const std::string name = extension.empty() ? base : base + "." + extension;
        captured.push_back(name);
        EXPECT_TRUE(e.data == mtype(disk, name)) << name;
        // In a FAT directory entry these offsets follow the 11-byte name and the attribute byte.
        // The record must hold zeros there for every captured file.
        EXPECT_EQ(e.record.substr(12, 10), std::string(10, '\0')) << name;
    }
    EXPECT_EQ(captured, expected);
    // Guards the indexes below, which follow the order in which the files were added.
    ASSERT_EQ(captured.size(), 6u);
    EXPECT_EQ(image.entries[1].name, "IO      SYS");
    EXPECT_EQ(image.entries[1].attributes, 0x27);  // read-only, hidden, system, archive
    EXPECT_EQ(image.entries[2].name, "README     ");
    EXPECT_EQ(image.entries[3].name, "A       B  ");
    EXPECT_EQ(image.entries[3].data, "");
    EXPECT_EQ(image.entries[4].name, "LONGNAMEEXT");
    // Only the stem of the generated short name is checked, not the number after the tilde.
    EXPECT_EQ(image.entries[5].name.substr(0, 7), "ALONGF~");
}

TEST(Capture, EmptyRootGivesTheHeaderAlone) {
    TempDir dir;
    const std::string disk = dir.file("empty.img");
    make_fat_image(disk, 1440, {"-n", "EMPTY"});
    make_directory(disk, "ONLYDIR");
    const QvtbootResult r = run_qvtboot({"A:", dir.path + "/e.qvt"}, {drive_a(disk)});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(last_line(r.output), "Good-Bye!");
    // 513 is the 512-byte sector plus one byte for its type. The blank line before the total is
    // printed even when no path was.
    EXPECT_NE(r.output.find("\n\n513 Bytes Copied in 0 files\n"), std::string::npos) << r.output;
    EXPECT_EQ(read_host_file(dir.file("e.qvt")).size(), 513u);
}

TEST(Capture, BootableSyslinuxDiskette) {
    TempDir dir;
    const std::string disk = dir.file("boot.img");
    make_fat_image(disk, 1440, {"-n", "SYSLINUX"});
    // The installer writes both the boot sector and LDLINUX.SYS, so the sector is compared with
    // the disk as it stands after this step.
    must_run({"syslinux", "--install", disk});
    const QvtbootResult r = run_qvtboot({"A:", dir.path + "/s.qvt"}, {drive_a(disk)});
    ASSERT_EQ(r.status, 0) << r.output;
    const ImageContents image = read_image(dir.file("s.qvt"));
    ASSERT_TRUE(image.whole);
    ASSERT_FALSE(image.entries.empty());
    EXPECT_EQ(image.entries[0].name, "LDLINUX SYS");
    // The mask requires read-only, hidden and system together and leaves the other bits free.
    EXPECT_EQ(image.entries[0].attributes & 0x07, 0x07);
    EXPECT_TRUE(image.sector == read_host_file(disk).substr(0, 512));
}

// The test body compares prepare as text to choose a branch, so a new case needs a branch of its
// own there; name only labels failures.
struct BadSource {
    const char* name;
    std::string prepare;  // what the drive is: "unmapped", "missing", "empty", "directory", "short"
};

class UnreadableBootSector : public ::testing::TestWithParam<BadSource> {};

TEST_P(UnreadableBootSector, StopsWithStatus5AndNoImage) {
    const BadSource& c = GetParam();
    TempDir dir;
    std::vector<std::string> environment;
    std::string drive = "A:";
    if (c.prepare == "unmapped") {
        drive = "Q:";
    } else if (c.prepare == "missing") {
        environment.push_back(drive_a(dir.file("nothing.img")));
    } else if (c.prepare == "empty") {
        write_host_file(dir.file("empty.img"), "");
        environment.push_back(drive_a(dir.file("empty.img")));
    } else if (c.prepare == "directory") {
        environment.push_back(drive_a(dir.path));
    } else if (c.prepare == "short") {
        // One byte short of a sector, the longest file that still cannot fill one.
        write_host_file(dir.file("short.img"), std::string(511, '\xeb'));
        environment.push_back(drive_a(dir.file("short.img")));
    } else if (c.prepare == "no signature") {
        // 2003 bytes, so a full sector can be read and it starts with a jump, but bytes 510 and
        // 511 are zero instead of 0x55 0xAA. Only the signature check can refuse it.
        write_host_file(dir.file("zero.img"), "\xeb\x3c\x90" + std::string(2000, '\0'));
        environment.push_back(drive_a(dir.file("zero.img")));
    }
    const QvtbootResult r = run_qvtboot({drive, dir.path + "/out.qvt"}, environment);
    EXPECT_EQ(r.status, 5) << c.name;
    EXPECT_EQ(last_line(r.output), "Error reading boot sector") << c.name;
    EXPECT_FALSE(file_exists(dir.file("out.qvt")));
    // The directory may rightly hold the source file, so it is not expected to be empty. Searching
    // inside each name also catches a leftover that adds something to out.qvt.
    for (const std::string& name : directory_names(dir.path)) {
        EXPECT_EQ(name.find("out.qvt"), std::string::npos) << "left behind: " << name;
    }
}

INSTANTIATE_TEST_SUITE_P(Sources, UnreadableBootSector,
                         ::testing::Values(BadSource{"unmapped drive", "unmapped"},
                                           BadSource{"missing image file", "missing"},
                                           BadSource{"empty file", "empty"},
                                           BadSource{"a directory", "directory"},
                                           BadSource{"511 bytes", "short"},
                                           BadSource{"no boot signature", "no signature"}));

// The existing file is boot.qvt and the run asks for BOOT.QVT, so both the refusal and the
// replacement depend on a match that ignores case. A refused run must leave the old bytes
// untouched.
TEST(Capture, ExistingImageNeedsReplace) {
    TempDir dir;
    const std::string disk = make_typical_diskette(dir);
    write_host_file(dir.file("boot.qvt"), "an older image");
    const QvtbootResult refused = run_qvtboot({"A:", dir.path + "/BOOT.QVT"}, {drive_a(disk)});
    EXPECT_EQ(refused.status, 3);
    // The path is shown as the command line gave it, in its own case; the
    // existing file answers to it in any case.
    EXPECT_EQ(last_line(refused.output), dir.path + "/BOOT.QVT already exists (use /R to overwrite)");
    EXPECT_EQ(read_host_file(dir.file("boot.qvt")), "an older image");

    // A read-only file must not stop /R from replacing it.
    must_run({"chmod", "0444", dir.file("boot.qvt")});
    const QvtbootResult replaced = run_qvtboot({"A:", dir.path + "/BOOT.QVT", "/R"}, {drive_a(disk)});
    EXPECT_EQ(replaced.status, 0);
    EXPECT_EQ(read_host_file(dir.file("boot.qvt")).size(), 119278u);
}

TEST(Capture, ImagePathThatCannotBeCreated) {
    TempDir dir;
    const std::string disk = make_typical_diskette(dir);
    const std::string path = dir.path + "/NO/SUCH/DIR/BOOT.QVT";
    QvtbootResult r = run_qvtboot({"A:", path}, {drive_a(disk)});
    EXPECT_EQ(r.status, 3);
    EXPECT_EQ(last_line(r.output), "Can't create " + path);

    // 5000 characters exceed Linux's limits for a single name and for a whole path, so creation
    // fails for another reason than a missing directory, with the same status.
    const std::string long_path = dir.path + "/" + std::string(5000, 'X');
    r = run_qvtboot({"A:", long_path}, {drive_a(disk)});
    EXPECT_EQ(r.status, 3);
    // Checks only that the message starts its own line and begins the absolute path, not that all
    // of the long name is shown.
    EXPECT_NE(r.output.find("\nCan't create /"), std::string::npos);
}

}  // namespace
