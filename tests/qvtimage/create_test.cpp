// qvtimage create: extract and create give back the capture of every
// diskette of the shared table byte for byte; a changed or added file gives
// what a capture of the diskette changed so gives; what no capture makes is
// refused with nothing written; and the diskette restored from a created
// image boots.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

#include <gtest/gtest.h>

#include "qvtimage/tool_run.h"
#include "support/disk_images.h"
#include "support/qvtboot_run.h"

namespace {

const std::string DISKETTES_SH = std::string(QVT_SOURCE_DIR) + "/tests/dos/diskettes.sh";

// Bash sources the script and echoes its DISKETTES array, which is then split at spaces and
// newlines, so a name in the table cannot hold a space. The "-" fills $0, which makes the script's
// path $1.
std::vector<std::string> table_names() {
    const std::string names = must_run({"bash", "-c", "source \"$1\"; echo \"${DISKETTES[@]}\"", "-", DISKETTES_SH});
    std::vector<std::string> split;
    size_t at = 0;
    // When the last name runs to the very end of the text, `end` is npos: substr takes the rest,
    // and the next search from npos finds nothing and ends the loop.
    while ((at = names.find_first_not_of(" \n", at)) != std::string::npos) {
        const size_t end = names.find_first_of(" \n", at);
        split.push_back(names.substr(at, end - at));
        at = end;
    }
    return split;
}

TEST(Create, ExtractThenCreateGivesEveryCaptureOfTheTableBackByteForByte) {
    const std::vector<std::string> names = table_names();
    // Without this a table that came back empty would pass, as the loop below would never run.
    ASSERT_GE(names.size(), 6u);
    for (const std::string& name : names) {
        SCOPED_TRACE(name);
        TempDir dir;
        const std::string diskette = dir.file(name + ".img");
        must_run({"bash", "-c", "source \"$1\"; make_diskette \"$2\" \"$3\"", "-", DISKETTES_SH, name, diskette});
        const std::string image = dir.file("CAPTURE.QVT");
        capture(diskette, image);
        ToolResult r = qvtimage({"extract", image, dir.file("files")});
        ASSERT_EQ(r.status, 0) << r.err;
        r = qvtimage({"create", dir.file("files"), dir.file("made.qvt")});
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.err, "");
        const std::string captured = read_host_file(image);
        EXPECT_TRUE(contains(r.out, "made.qvt: ")) << r.out;
        EXPECT_TRUE(contains(r.out, "image " + std::to_string(captured.size()) + " bytes")) << r.out;
        // Compared inside EXPECT_TRUE, so a mismatch prints the message and not the bytes of two
        // whole images.
        EXPECT_TRUE(read_host_file(dir.file("made.qvt")) == captured) << "the created image differs from the capture";
        // Nothing beside it: the temporary file went into place.
        EXPECT_EQ(directory_names(dir.path).size(), 4u);
    }
}

// A lab's variant: CONFIG.SYS changed and AUTOEXEC.BAT added in the
// extracted directory give the image that a capture of a diskette changed
// the same way gives.
TEST(Create, AChangedAndAnAddedFileGiveWhatACaptureOfTheChangedDisketteGives) {
    TempDir dir;
    const std::string diskette = dir.file("lab.img");
    make_fat_image(diskette, 1440, {"-n", "LAB"});
    // 40000 and 54645 bytes are no multiples of 512, so both files end inside a sector, and what a
    // capture makes of that tail has to be matched too.
    add_dated_file(diskette, {"IO.SYS", patterned_bytes(40000, 1), "1994-05-31 06:22:00", {"+r", "+h", "+s"}});
    add_dated_file(diskette, {"COMMAND.COM", patterned_bytes(54645, 3), "1994-05-31 06:22:04", {}});
    add_dated_file(diskette, {"CONFIG.SYS", "FILES=30\r\n", "2024-02-29 18:30:10", {}});
    capture(diskette, dir.file("LAB.QVT"));
    const std::string files = dir.file("files");
    ASSERT_EQ(qvtimage({"extract", dir.file("LAB.QVT"), files}).status, 0);

    const std::string config = "FILES=40\r\nBUFFERS=30\r\nDEVICE=NET.SYS\r\n";
    const std::string autoexec = "@ECHO OFF\r\nNET START\r\n";
    // Both files now bear the host's present time, while the diskette below gets the times written
    // in the list. The images can be equal only if create takes times and attributes from
    // boot_image.txt and not from the host files.
    write_host_file(files + "/CONFIG.SYS", config);
    write_host_file(files + "/AUTOEXEC.BAT", autoexec);
    std::string list = read_host_file(files + "/boot_image.txt");
    const std::string old_line = "0x20 2024-02-29 18:30:10 CONFIG.SYS\n";
    ASSERT_NE(list.find(old_line), std::string::npos) << list;
    // The new lines also try the freedom the list allows: a CR before the newline, an empty line,
    // a comment, a tab or several spaces between fields, and spaces at the end. 0x21 is the
    // archive bit 0x20 with the read-only bit 0x01, which the diskette below gets through "+r".
    list.replace(list.find(old_line), old_line.size(),
                 "0x20 2025-09-01 07:30:00 CONFIG.SYS\r\n"
                 "\n# added for the lab\n"
                 "0x21\t2025-09-01 07:31:02   AUTOEXEC.BAT  \n");
    write_host_file(files + "/boot_image.txt", list);
    ToolResult r = qvtimage({"create", files, dir.file("variant.qvt")});
    ASSERT_EQ(r.status, 0) << r.err;

    // The diskette changed the same way, and captured.
    delete_file(diskette, "CONFIG.SYS");
    // Added in the order of the edited list, CONFIG.SYS before AUTOEXEC.BAT. The image keeps its
    // files in order, so the other way round the two images would differ.
    add_dated_file(diskette, {"CONFIG.SYS", config, "2025-09-01 07:30:00", {}});
    add_dated_file(diskette, {"AUTOEXEC.BAT", autoexec, "2025-09-01 07:31:02", {"+r"}});
    capture(diskette, dir.file("CHANGED.QVT"));
    EXPECT_TRUE(read_host_file(dir.file("variant.qvt")) == read_host_file(dir.file("CHANGED.QVT")));
    // A second check that does not go through a capture: the created image is held against the
    // changed diskette itself.
    r = qvtimage({"verify", dir.file("variant.qvt"), "--against", diskette});
    EXPECT_EQ(r.status, 0) << r.out;
}

// A directory as extract writes it, from a hand-made image of `records`.
void extracted(const TempDir& dir, const std::vector<HandRecord>& records, const std::string& sector) {
    // The 1 is the boot type, which extract lists as "boot-type extended"; the test that passes 0
    // here finds "boot-type standard".
    write_host_file(dir.file("in.qvt"), hand_image(sector, 1, records));
    const ToolResult r = qvtimage({"extract", dir.file("in.qvt"), dir.file("files")});
    // A failed ASSERT leaves this helper but not the test that called it, which then goes on and
    // fails at its next step.
    ASSERT_EQ(r.status, 0) << r.err;
}

// One departure from a good extracted directory and the text that must appear in the error output.
// An empty string leaves that part as extracted, and extra_bytes counts only together with
// extra_file.
struct CreateRefusal {
    const char* what;
    std::string list_line;      // replaces the line of B.TXT, when not empty
    std::string boot_sector;    // replaces boot_sector.bin, when not empty
    std::string extra_file;     // a file written into the directory, named so
    uint64_t extra_bytes;
    const char* message;
};

TEST(Create, RefusesWhatNoCaptureMakesWithAClearMessageAndWritesNothing) {
    std::string no_signature = floppy_sector();
    no_signature[511] = 0;
    std::string near_jump = floppy_sector();
    near_jump[0] = static_cast<char>(0xE9);
    std::string two_entries = floppy_sector();
    // Bytes 17 and 18 hold the number of root directory entries. Two are too few for the three
    // files that each case starts with.
    put_le16(&two_entries, 17, 2);
    std::string fat16 = floppy_sector();
    // Bytes 19 and 20 hold the total sectors, 22 and 23 the sectors of one FAT. From 32768 go 1
    // boot sector, 2 FATs of 128 and 14 root sectors, which leaves 32497 clusters; FAT12 ends
    // below 4085. A FAT of 128 sectors has 32768 entries of 16 bits, so the volume is consistent
    // and is refused for its type alone.
    put_le16(&fat16, 19, 32768);  // 32,497 clusters of one sector
    put_le16(&fat16, 22, 128);
    const CreateRefusal refusals[] = {
        {"a base name of nine", "0x20 2020-01-01 00:00:00 TOOLONGNA.TXT", "", "TOOLONGNA.TXT", 1,
         "line 7: the name TOOLONGNA.TXT is not an 8.3 name"},
        {"an extension of four", "0x20 2020-01-01 00:00:00 B.TEXT", "", "B.TEXT", 1, "B.TEXT is not an 8.3 name"},
        {"a long file name", "0x20 2020-01-01 00:00:00 A long name.txt", "", "A long name.txt", 1,
         "is not an 8.3 name"},
        {"no name", "0x20 2020-01-01 00:00:00", "", "", 0, "no file name behind the time"},
        {"a second dot", "0x20 2020-01-01 00:00:00 A.B.C", "", "A.B.C", 1, "holds byte 0x2E"},
        {"a wildcard", "0x20 2020-01-01 00:00:00 B*.TXT", "", "", 0, "holds byte 0x2A"},
        {"an escape sequence in a name", "0x20 2020-01-01 00:00:00 A\x1b[2J.TXT", "", "", 0,
         "the name 'A'$'\\033''[2J.TXT' is not an 8.3 name"},
        {"a character outside code page 437", "0x20 2020-01-01 00:00:00 \xE6\xBC\xA2.TXT", "", "", 0,
         "code page 437"},
        {"a directory's attributes", "0x10 2020-01-01 00:00:00 B.TXT", "", "", 0,
         "attributes 0x10 mark a directory or a volume label"},
        {"odd seconds", "0x20 2020-01-01 00:00:01 B.TXT", "", "", 0, "2020-01-01 00:00:01 is no DOS date and time"},
        {"a year before 1980", "0x20 1979-12-31 00:00:00 B.TXT", "", "", 0, "is no DOS date and time"},
        {"attributes of three digits", "0x120 2020-01-01 00:00:00 B.TXT", "", "", 0, "not a line of the list"},
        {"a second boot type", "boot-type standard", "", "", 0, "line 7: a second boot-type line"},
        {"a file of the same name", "0x20 2020-01-01 00:00:00 a.txt", "", "", 0,
         "files 1 and 2 have the same name, A.TXT"},
        {"a listed file that is missing", "0x20 2020-01-01 00:00:00 GONE.TXT", "", "", 0,
         "GONE.TXT: cannot open: No such file or directory"},
        {"no boot signature", "", no_signature, "", 0, "bytes 510-511 are 55 00, not the boot signature 55 AA"},
        {"a near jump", "", near_jump, "", 0, "byte 0 is 0xE9, not the short jump 0xEB"},
        {"a boot sector cut short", "", floppy_sector().substr(0, 511), "", 0, "511 bytes; a boot sector has 512"},
        {"a root of two entries", "", two_entries, "", 0, "3 files do not fit the root directory of 2 entries"},
        {"no FAT12 diskette", "", fat16, "", 0, "describes a FAT16 volume"},
        {"files that need more clusters than the diskette has", "0x20 2020-01-01 00:00:00 BIG.BIN", "", "BIG.BIN",
         1457664 + 1, "the files need 2850 clusters of 512 bytes, but the diskette has only 2847"},
    };
    for (const CreateRefusal& c : refusals) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        // Each record is the name padded to 8 and 3 characters, the attributes, the DOS time, the
        // DOS date and the content. Date 0x21 is 1980-01-01: year 0 from 1980, month 1 shifted
        // left by 5, day 1.
        extracted(dir, {{"A       TXT", 0x20, 0, 0x21, "a"}, {"B       TXT", 0x20, 0, 0x21, "b"},
                        {"C       TXT", 0x20, 0, 0x21, "c"}},
                  floppy_sector());
        const std::string files = dir.file("files");
        if (!c.list_line.empty()) {
            std::string list = read_host_file(files + "/boot_image.txt");
            const size_t at = list.find("B.TXT\n");
            ASSERT_NE(at, std::string::npos);
            // From the newline before the name back to a whole line: `start` is the first
            // character of the line of B.TXT, and the 6 below covers "B.TXT" with its newline.
            const size_t start = list.rfind('\n', at) + 1;
            list.replace(start, at + 6 - start, c.list_line + "\n");
            write_host_file(files + "/boot_image.txt", list);
        }
        if (!c.boot_sector.empty()) {
            write_host_file(files + "/boot_sector.bin", c.boot_sector);
        }
        if (!c.extra_file.empty()) {
            write_host_file(files + "/" + c.extra_file, "");
            // For BIG.BIN, 1457664 bytes are exactly 2847 clusters of 512, the whole diskette. The
            // one byte more makes 2848, and A.TXT and C.TXT take one each: the 2850 of the
            // message. The file is only set to its length, with no data written.
            truncate_file(files + "/" + c.extra_file, c.extra_bytes);
        }
        const ToolResult r = qvtimage({"create", files, dir.file("out.qvt")});
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(r.out, "");
        EXPECT_TRUE(contains(r.err, c.message)) << r.err;
        EXPECT_TRUE(contains(r.err, "qvtimage: " + dir.file("out.qvt") + ": nothing created\n")) << r.err;
        std::vector<std::string> names = directory_names(dir.path);
        std::sort(names.begin(), names.end());
        // Neither out.qvt nor a temporary file may remain beside what the test itself put there.
        EXPECT_EQ(names, (std::vector<std::string>{"files", "in.qvt"}));
    }
}

TEST(Create, RefusesMoreFilesThanARootHoldsAMissingListAndAnExistingImage) {
    TempDir dir;
    extracted(dir, {{"A       TXT", 0x20, 0, 0x21, "a"}}, floppy_sector());
    const std::string files = dir.file("files");

    // One line more than a root directory holds: refused while the list is
    // read, before any of the files is looked for.
    std::string list = read_host_file(files + "/boot_image.txt");
    for (unsigned i = 0; i < 65536; ++i) {
        char line[40];
        snprintf(line, sizeof line, "0x20 1980-01-01 00:00:00 F%05u\n", i);
        list += line;
    }
    write_host_file(dir.file("long.txt"), list);
    const std::string kept = read_host_file(files + "/boot_image.txt");
    write_host_file(files + "/boot_image.txt", list);
    ToolResult r = qvtimage({"create", files, dir.file("out.qvt")});
    EXPECT_EQ(r.status, 2);
    EXPECT_TRUE(contains(r.err, "line 65542: more than 65536 files, more than a FAT root directory holds")) << r.err;
    EXPECT_FALSE(file_exists(dir.file("out.qvt")));
    // The good list goes back, so that the refusals that follow cannot come from the overlong one.
    write_host_file(files + "/boot_image.txt", kept);

    // A directory that extract did not write.
    r = qvtimage({"create", dir.path, dir.file("out.qvt")});
    EXPECT_EQ(r.status, 2);
    EXPECT_TRUE(contains(r.err, dir.file("boot_image.txt") + ": cannot open: No such file or directory")) << r.err;

    // An existing file is never replaced.
    write_host_file(dir.file("taken.qvt"), "keep me");
    r = qvtimage({"create", files, dir.file("taken.qvt")});
    EXPECT_EQ(r.status, 2);
    EXPECT_TRUE(contains(r.err, "taken.qvt already exists; create writes a new image only")) << r.err;
    EXPECT_EQ(read_host_file(dir.file("taken.qvt")), "keep me");

    // No boot-type line at all.
    std::string untyped = kept;
    // "boot-type extended" has 18 characters. Its newline stays behind as an empty line, which the
    // list allows, so the missing boot type is the one thing wrong.
    untyped.replace(untyped.find("boot-type extended"), 18, "");
    write_host_file(files + "/boot_image.txt", untyped);
    r = qvtimage({"create", files, dir.file("out.qvt")});
    EXPECT_EQ(r.status, 2);
    EXPECT_TRUE(contains(r.err, "no boot-type line")) << r.err;
    std::vector<std::string> names = directory_names(dir.path);
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"files", "in.qvt", "long.txt", "taken.qvt"}));
}

TEST(Create, KeepsTheBootTypeAsListedAndTakesAnyBitsADirectoryHeld) {
    // A forced type against the sector's own, a date no calendar has (month
    // 0, day 0, hour 31), the two high attribute bits and a name of code page
    // 437 letters: a capture stores them as they come, and so does create.
    TempDir dir;
    std::string sector = floppy_sector();
    // In code page 437 byte 0x80 is Ç and 0x82 is é. The literal is split after \x80 because B and
    // C are hex digits and would be read as part of the escape. 0xE7 is 0xC0, the two high bits,
    // with archive, system, hidden and read-only.
    const std::string image = hand_image(sector, 0, {{"\x80" "BC     " "\x82" "XY", 0xE7, 0xFFFF, 0xFE00, "odd"},
                                                     {"PLAIN      ", 0x20, 0, 0x0021, ""}});
    write_host_file(dir.file("in.qvt"), image);
    ASSERT_EQ(qvtimage({"extract", dir.file("in.qvt"), dir.file("files")}).status, 0);
    const std::string list = read_host_file(dir.file("files/boot_image.txt"));
    EXPECT_TRUE(contains(list, "boot-type standard\n")) << list;
    // Time 0xFFFF splits into 31 hours, 63 minutes and 31 units of two seconds, thus 62. Date
    // 0xFE00 is year 127 from 1980 with month 0 and day 0. Whatever fits these bit fields is taken
    // back by create, whereas an odd second has no place in them.
    EXPECT_TRUE(contains(list, "0xE7 2107-00-00 31:63:62 \u00c7BC.\u00e9XY\n")) << list;
    const ToolResult r = qvtimage({"create", dir.file("files"), dir.file("out.qvt")});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(read_host_file(dir.file("out.qvt")) == image);
}

TEST(Create, ARestoredCreatedImageBootsWithTheChangedConfiguration) {
    if (!can_boot_syslinux()) {
        GTEST_SKIP() << "qemu-system-i386 or syslinux is not installed (apt: qemu-system-x86, syslinux)";
    }
    TempDir dir;
    capture_syslinux(dir.file("syslinux.img"), dir.file("SYS.QVT"));
    ASSERT_EQ(qvtimage({"extract", dir.file("SYS.QVT"), dir.file("files")}).status, 0);
    // The variant boots its own default at once; the loader names it as it
    // looks for it, then prompts.
    write_host_file(dir.file("files/SYSLINUX.CFG"), "SERIAL 0 115200\nDEFAULT nodiskette\nPROMPT 0\n");
    // The list is as extracted, so SYSLINUX.CFG keeps its old time and attributes while its length
    // and content are new.
    ASSERT_EQ(qvtimage({"create", dir.file("files"), dir.file("variant.qvt")}).status, 0);
    const std::string floppy = dir.file("restored.img");
    const ToolResult r = qvtimage({"restore", dir.file("variant.qvt"), floppy});
    ASSERT_EQ(r.status, 0) << r.err;
    // SERIAL 0 sends the loader's output to the first serial port, where the test can read it. The
    // name "nodiskette" stands in the changed configuration, so seeing it shows that the loader
    // read the new file; as no such kernel exists, the loader falls back to its "boot:" prompt.
    const std::string serial = boot_to_prompt(floppy);
    EXPECT_TRUE(contains(serial, "Loading nodiskette")) << serial;
    EXPECT_TRUE(contains(serial, "boot:")) << serial;
}

}  // namespace
