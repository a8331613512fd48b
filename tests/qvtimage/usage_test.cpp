// qvtimage's command line: bad input refused clearly before anything is
// written, the usage for a mistake, and the installed program and page.
#include <gtest/gtest.h>

#include "qvtimage/sample.h"

namespace {

// A row pairs one input with a piece of the message it must give. The piece is matched as a
// substring, so a row may leave out the path and the offsets around it.
struct BadInput {
    const char* what;
    std::string bytes;  // the file's contents; "" with missing: no file
    bool missing;
    const char* finding;  // what verify names, and the others show on stderr
};

// Each input goes through list, extract and restore first, then through verify, which answers with
// another status and on another stream. The damaged rows derive from one real capture that holds a
// single 3000-byte file, so its record is the first and the last one.
TEST(BadInput, EveryCommandRefusesItClearlyAndWritesNothing) {
    TempDir dir;
    const std::string floppy = dir.file("floppy.img");
    make_fat_image(floppy, 1440);
    add_file(floppy, "ONE.TXT", patterned_bytes(3000, 5));
    capture(floppy, dir.file("GOOD.QVT"));
    const std::string good = read_host_file(dir.file("GOOD.QVT"));
    std::string type_two = good;
    // The boot sector fills offsets 0 to 511 and the type byte follows it as the last byte of the
    // 513-byte header. Only 0 and 1 are valid there.
    type_two[512] = 2;
    std::string huge_size = good;
    // The first record starts at 513 and keeps its file size in the four bytes from 28 on. All
    // ones read as 4294967295, which signed or wrapping arithmetic could take for a small number.
    huge_size.replace(513 + 28, 4, "\xff\xff\xff\xff");
    // The 4096-byte piece of a diskette is long enough for a header, so it fails on the type byte:
    // offset 512 is the first byte of the FAT, 0xF0, or 240. The cut capture keeps 2000 of its
    // 3000 data bytes.
    const BadInput inputs[] = {
        {"missing", "", true, "cannot open: No such file or directory"},
        {"empty", "", false, "0 bytes, shorter than the 513-byte header: not a boot image"},
        {"a text file", "hello\n", false, "6 bytes, shorter than the 513-byte header"},
        {"a diskette instead of an image", read_host_file(floppy), false,
         "a FAT disk image of 2880 sectors, not a boot image"},
        {"part of a diskette", read_host_file(floppy).substr(0, 4096), false, "boot type byte (offset 512) is 240"},
        {"type byte 2", type_two, false, "boot type byte (offset 512) is 2"},
        {"cut in the data", good.substr(0, good.size() - 1000), false,
         "has a size of 3000 bytes, but only 2000 bytes follow its record"},
        {"size field 0xFFFFFFFF", huge_size, false, "has a size of 4294967295 bytes"},
    };
    for (const BadInput& input : inputs) {
        SCOPED_TRACE(input.what);
        // A new directory for each input, so that the names counted below come from this input
        // alone.
        TempDir work;
        const std::string image = work.file("in.qvt");
        if (!input.missing) {
            write_host_file(image, input.bytes);
        }
        const std::vector<std::vector<std::string>> commands = {
            {"list", image}, {"list", "--json", image}, {"extract", image, work.file("out")},
            {"restore", image, work.file("out.img")}};
        for (const auto& command : commands) {
            SCOPED_TRACE(command[0] + " " + command[1]);
            const ToolResult r = qvtimage(command);
            EXPECT_EQ(r.status, 2);
            EXPECT_EQ(r.out, "");
            EXPECT_TRUE(contains(r.err, input.finding)) << r.err;
            // At most in.qvt itself may be there. Counting after each command, not once at the
            // end, ties a stray output file to the command that made it.
            EXPECT_EQ(directory_names(work.path).size(), input.missing ? 0u : 1u);
        }
        const ToolResult v = qvtimage({"verify", image});
        // Status 2 means the file could not be read, with the reason on stderr; status 1 means it
        // was read and found faulty, with the finding on stdout.
        EXPECT_EQ(v.status, input.missing ? 2 : 1);
        EXPECT_TRUE(contains(input.missing ? v.err : v.out, input.finding)) << v.out << v.err;
    }
    // A directory, and a device that never ends, are no images either.
    ToolResult r = qvtimage({"list", dir.path});
    EXPECT_EQ(r.status, 2);
    EXPECT_TRUE(contains(r.err, "is a directory")) << r.err;
    // The device has no end of file, so this call returns only if the program decides without
    // reading its input to the end.
    r = qvtimage({"list", "/dev/zero"});
    EXPECT_EQ(r.status, 2);
    EXPECT_TRUE(contains(r.err, "not a boot image")) << r.err;
}

TEST(BadInput, NamesNoDiskHoldsAreRefusedBeforeAnythingIsWritten) {
    TempDir dir;
    const std::string sector = floppy_sector();
    // Names fill 11 bytes, eight and three, without a dot. The first bad byte is the one reported:
    // "../EVIL" gives 0x2E although a slash follows. Date 0x21 is 1 January 1980, day 1 with month
    // 1 above its five bits.
    const struct {
        const char* what;
        HandRecord record;
        const char* finding;
    } cases[] = {
        {"a path", {"../EVIL   X", 0x20, 0, 0x21, "x"}, "the name holds byte 0x2E"},
        {"a slash", {"A/B     TXT", 0x20, 0, 0x21, "x"}, "the name holds byte 0x2F"},
        {"an escape sequence", {"\x1b[2J    TXT", 0x20, 0, 0x21, "x"}, "the name holds byte 0x1B"},
        {"a blank name", {"        TXT", 0x20, 0, 0x21, "x"}, "the name field is blank"},
        {"a directory", {"SUB        ", 0x10, 0, 0x21, ""}, "attribute byte 0x10 marks a directory"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir work;
        const std::string image = work.file("in.qvt");
        // The good file stands before the bad one. An extraction that checked each name only on
        // reaching it would already have written OK.TXT.
        write_host_file(image, hand_image(sector, 1, {{"OK      TXT", 0x20, 0, 0x21, "fine"}, c.record}));
        const ToolResult r = qvtimage({"extract", image, work.file("out")});
        EXPECT_EQ(r.status, 2);
        EXPECT_TRUE(contains(r.err, c.finding)) << r.err;
        // Not even the output directory may exist after the refusal.
        EXPECT_EQ(directory_names(work.path), std::vector<std::string>{"in.qvt"});
        const ToolResult v = qvtimage({"verify", image});
        EXPECT_EQ(v.status, 1);
        EXPECT_TRUE(contains(v.out, "file 2")) << v.out;
        // Nothing of the name reaches a terminal as a control byte.
        EXPECT_EQ(v.out.find('\x1b'), std::string::npos);
    }
    // The two equal names differ in case and have another file between them, so comparing exact
    // bytes or neighbours only would miss the pair. Files are numbered from 1.
    write_host_file(dir.file("twice.qvt"), hand_image(sector, 1, {{"DUP     TXT", 0x20, 0, 0x21, "1"},
                                                                   {"OTHER   TXT", 0x20, 0, 0x21, "2"},
                                                                   {"dup     txt", 0x20, 0, 0x21, "3"}}));
    const ToolResult v = qvtimage({"verify", dir.file("twice.qvt")});
    EXPECT_EQ(v.status, 1);
    EXPECT_TRUE(contains(v.out, "files 1 and 3 have the same name, DUP.TXT")) << v.out;
}

TEST(Usage, MistakesGiveTheUsageAndStatus2) {
    // The operands name no real files. The usage must come from the arguments alone, before an
    // attempt to open one.
    const std::vector<std::vector<std::string>> mistakes = {
        {},
        {"frobnicate", "x"},
        {"list"},
        {"list", "a", "b"},
        {"list", "--frob", "a"},
        {"verify", "a", "--against"},
        {"verify", "a", "--json"},
        {"extract", "a"},
        {"restore", "a", "b", "c"},
    };
    for (const auto& arguments : mistakes) {
        std::string shown;
        for (const std::string& a : arguments) {
            shown += a + " ";
        }
        SCOPED_TRACE(shown);
        const ToolResult r = qvtimage(arguments);
        EXPECT_EQ(r.status, 2);
        // An unreadable image gives status 2 as well, so the usage text is what tells a mistake on
        // the command line apart.
        EXPECT_TRUE(contains(r.err, "usage: qvtimage list [--json] IMAGE")) << r.err;
        EXPECT_EQ(r.out, "");
    }
    ToolResult r = qvtimage({"--help"});
    EXPECT_EQ(r.status, 0);
    // Help that was asked for is a result and goes to stdout with status 0, unlike the usage after
    // a mistake.
    EXPECT_TRUE(contains(r.out, "usage:"));
    r = qvtimage({"--version"});
    EXPECT_EQ(r.out, "qvtimage 1.00\n");
}

TEST(Install, PutsTheBinaryAndTheManualPageInPlace) {
    TempDir dir;
    // This installs from the build directory, which must be built already. "Unspecified" is
    // CMake's component for install rules that name none, and the prefix keeps the files inside
    // the temporary directory.
    const ToolResult r = run_program({"cmake", "--install", QVT_BINARY_DIR, "--prefix", dir.path, "--component",
                                      "Unspecified"});
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_TRUE(file_exists(dir.file("bin/qvtimage")));
    EXPECT_TRUE(file_exists(dir.file("share/man/man1/qvtimage.1.gz")));
    // The width keeps the sentence checked below on one line; a narrower page would wrap it and
    // the substring would not match.
    const ToolResult man = run_program({"man", "-l", dir.file("share/man/man1/qvtimage.1.gz")}, {"MANWIDTH=80"});
    // Status 127 means that man is not installed, and the page's text is then left unchecked.
    if (man.status != 127) {
        EXPECT_TRUE(contains(man.out, "qvtimage - list, verify, extract, restore and create boot images")) << man.out << man.err;
    }
}

}  // namespace
