// qvtimage restore against fsck.fat, mdir and mtype: a diskette equal to the
// source in every format, refusals that leave no file, and a boot.
#include <gtest/gtest.h>

#include "qvtimage/sample.h"

namespace {

// The restored diskette's root, files only, as mdir shows it.
std::vector<MdirEntry> root_files(const std::string& diskette) {
    std::vector<MdirEntry> files;
    for (const MdirEntry& e : mdir_root(diskette)) {
        if (!e.directory) {
            files.push_back(e);
        }
    }
    return files;
}

// mattrib's lines for the root's files, names in upper case.
std::vector<std::string> file_attributes(const std::string& diskette) {
    std::vector<std::string> lines;
    for (const std::string& line : lines_of(must_run({"mattrib", "-i", diskette, "::/*"}))) {
        if (!contains(line, "::/SUB")) {
            lines.push_back(line.substr(0, line.find("::/")));
        }
    }
    return lines;
}

TEST_F(Sample, RestoreGivesADisketteEqualToTheSource) {
    const std::string floppy = work_.file("restored.img");
    const ToolResult r = qvtimage({"restore", image_, floppy});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(contains(r.out, "7 files")) << r.out;
    EXPECT_EQ(read_host_file(floppy).size(), 1474560u);
    std::string errors;
    std::string report;
    EXPECT_TRUE(run_tool({"fsck.fat", "-n", floppy}, &report, &errors)) << report << errors;

    const std::vector<MdirEntry> restored = root_files(floppy);
    const std::vector<MdirEntry> source = root_files(diskette_);
    ASSERT_EQ(restored.size(), source.size());
    for (size_t i = 0; i < source.size(); ++i) {
        SCOPED_TRACE(source[i].name);
        EXPECT_EQ(upper(restored[i].name), upper(source[i].name));
        EXPECT_EQ(restored[i].date, source[i].date);
        EXPECT_EQ(restored[i].time, source[i].time);
        EXPECT_EQ(mtype(floppy, restored[i].name), mtype(diskette_, source[i].name));
    }
    // The image keeps no long names: the restored root has the short ones.
    EXPECT_EQ(file_attributes(floppy), file_attributes(diskette_));
    EXPECT_TRUE(contains(must_run({"mdir", "-i", floppy, "::"}), "Volume in drive : is SAMPLE DISK"));
    // The boot sector, every record and every byte, read back through the
    // capture's own FAT reader.
    const ToolResult v = qvtimage({"verify", image_, "--against", floppy});
    EXPECT_EQ(v.status, 0) << v.out;
}

TEST(Restore, KeepsEmptyFilesAndLeadingE5Names) {
    TempDir dir;
    const std::string image = dir.file("hand.qvt");
    write_host_file(image, hand_image(floppy_sector(), 1,
                                      {{"FIRST   BIN", 0x27, 0x3000, 0x1C9F, patterned_bytes(1025, 9)},
                                       {"NOTHING    ", 0x20, 0, 0x0021, ""},
                                       {"\xE5" "ABC    TXT", 0x20, 0, 0x0021, "e5"}}));
    const std::string floppy = dir.file("out.img");
    ASSERT_EQ(qvtimage({"restore", image, floppy}).status, 0);
    std::string report;
    EXPECT_TRUE(run_tool({"fsck.fat", "-n", floppy}, &report, &report)) << report;
    const std::string disk = read_host_file(floppy);
    // Root at sector 19: the empty file owns no cluster; 0xE5 is stored as 0x05.
    const size_t root = 19 * 512;
    EXPECT_EQ(le16(disk, root + 26), 2u);
    EXPECT_EQ(le16(disk, root + 32 + 26), 0u);
    EXPECT_EQ(le16(disk, root + 64 + 26), 5u);  // 1025 bytes took clusters 2 to 4
    EXPECT_EQ(static_cast<uint8_t>(disk[root + 64]), 0x05);
    EXPECT_EQ(disk.substr(33 * 512, 1025), patterned_bytes(1025, 9));
    EXPECT_EQ(qvtimage({"verify", image, "--against", floppy}).status, 0);
    // Names are code page 437: 0xE5 is sigma.
    EXPECT_TRUE(contains(qvtimage({"list", image}).out, "\u03c3ABC.TXT ")) << qvtimage({"list", image}).out;
}

TEST(Restore, EveryDisketteFormatRoundTrips) {
    const struct {
        const char* format;
        uint32_t bytes;
    } formats[] = {{"160", 163840}, {"360", 368640}, {"720", 737280}, {"1200", 1228800}, {"1440", 1474560},
                   {"2880", 2949120}};
    for (const auto& f : formats) {
        SCOPED_TRACE(f.format);
        TempDir dir;
        const std::string source = dir.file("source.img");
        mformat_image(source, {"-f", f.format});
        add_file(source, "FIRST.SYS", patterned_bytes(20000, 11));
        add_file(source, "SECOND.DAT", patterned_bytes(1025, 12));
        add_file(source, "ZERO", "");
        add_file(source, "LAST.TXT", "last");
        capture(source, dir.file("IMAGE.QVT"));
        const std::string floppy = dir.file("restored.img");
        const ToolResult r = qvtimage({"restore", dir.file("IMAGE.QVT"), floppy});
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(read_host_file(floppy).size(), f.bytes);
        std::string report;
        EXPECT_TRUE(run_tool({"fsck.fat", "-n", floppy}, &report, &report)) << report;
        EXPECT_EQ(mtype(floppy, "FIRST.SYS"), patterned_bytes(20000, 11));
        const ToolResult v = qvtimage({"verify", dir.file("IMAGE.QVT"), "--against", floppy});
        EXPECT_EQ(v.status, 0) << v.out;
    }
    // A standard boot sector (no extended block) has a parameter block too.
    TempDir dir;
    std::string sector = floppy_sector();
    sector[38] = 0;
    write_host_file(dir.file("std.qvt"), hand_image(sector, 0, {{"A       TXT", 0x21, 0, 0x21, "a"}}));
    ASSERT_EQ(qvtimage({"restore", dir.file("std.qvt"), dir.file("std.img")}).status, 0);
    // fsck.fat looks for a label even in a sector without the extended
    // block, so only mtools and the capture's reader judge this one.
    EXPECT_EQ(root_files(dir.file("std.img")).size(), 1u);
    EXPECT_EQ(qvtimage({"verify", dir.file("std.qvt"), "--against", dir.file("std.img")}).status, 0);
}

struct Refusal {
    const char* what;
    std::string image;
    const char* message;
};

TEST(Restore, RefusesWhatDoesNotFitWithoutLeavingAFile) {
    std::string tiny = floppy_sector();
    put_le16(&tiny, 19, 100);  // 100 sectors: 67 clusters of data
    std::string small_root = floppy_sector();
    put_le16(&small_root, 17, 16);
    std::string no_block = floppy_sector();
    put_le16(&no_block, 11, 0);
    std::vector<HandRecord> seventeen;
    for (int i = 0; i < 17; ++i) {
        char name[12];
        snprintf(name, sizeof name, "F%-7dTXT", i);
        seventeen.push_back({name, 0x20, 0, 0x0021, "x"});
    }
    const Refusal refusals[] = {
        {"files need more clusters", hand_image(tiny, 1, {{"BIG     BIN", 0x20, 0, 0x21, std::string(60000, 'b')}}),
         "the files need 118 clusters of 512 bytes, but the diskette has only 67"},
        {"root too small", hand_image(small_root, 1, seventeen), "17 files do not fit the root directory of 16 entries"},
        {"no parameter block", hand_image(no_block, 0, {}), "no parameter block"},
    };
    for (const Refusal& r : refusals) {
        SCOPED_TRACE(r.what);
        TempDir dir;
        write_host_file(dir.file("in.qvt"), r.image);
        const ToolResult result = qvtimage({"restore", dir.file("in.qvt"), dir.file("out.img")});
        EXPECT_EQ(result.status, 2);
        EXPECT_TRUE(contains(result.err, r.message)) << result.err;
        EXPECT_EQ(directory_names(dir.path), std::vector<std::string>{"in.qvt"});
    }
}

TEST(Restore, RefusesAFat16SourceAndAnExistingFile) {
    TempDir dir;
    const std::string disk = dir.file("fat16.img");
    make_fat_image(disk, 16384, {"-F", "16"});
    add_file(disk, "A.TXT", "a");
    capture(disk, dir.file("F16.QVT"));
    ToolResult r = qvtimage({"restore", dir.file("F16.QVT"), dir.file("out.img")});
    EXPECT_EQ(r.status, 2);
    EXPECT_TRUE(contains(r.err, "describes a FAT16 volume")) << r.err;
    EXPECT_FALSE(file_exists(dir.file("out.img")));

    const std::string floppy = dir.file("floppy.img");
    make_fat_image(floppy, 1440);
    capture(floppy, dir.file("FLOPPY.QVT"));
    write_host_file(dir.file("taken.img"), "keep me");
    r = qvtimage({"restore", dir.file("FLOPPY.QVT"), dir.file("taken.img")});
    EXPECT_EQ(r.status, 2);
    EXPECT_TRUE(contains(r.err, "taken.img already exists")) << r.err;
    EXPECT_EQ(read_host_file(dir.file("taken.img")), "keep me");
    // A directory that is not there is said to be missing, by create too.
    r = qvtimage({"restore", dir.file("FLOPPY.QVT"), dir.file("nodir/")});
    EXPECT_EQ(r.status, 2);
    EXPECT_TRUE(contains(r.err, "nodir/: cannot create: No such file or directory")) << r.err;
    ASSERT_EQ(qvtimage({"extract", dir.file("FLOPPY.QVT"), dir.file("files")}).status, 0);
    r = qvtimage({"create", dir.file("files"), dir.file("nodir/")});
    EXPECT_EQ(r.status, 2);
    EXPECT_TRUE(contains(r.err, "nodir/: cannot create: No such file or directory")) << r.err;
    // An empty root restores to an empty, sound diskette.
    ASSERT_EQ(qvtimage({"restore", dir.file("FLOPPY.QVT"), dir.file("empty.img")}).status, 0);
    std::string report;
    EXPECT_TRUE(run_tool({"fsck.fat", "-n", dir.file("empty.img")}, &report, &report)) << report;
    EXPECT_TRUE(root_files(dir.file("empty.img")).empty());
}

TEST(Restore, SyslinuxDisketteBootsToItsPrompt) {
    if (!can_boot_syslinux()) {
        GTEST_SKIP() << "qemu-system-i386 or syslinux is not installed (apt: qemu-system-x86, syslinux)";
    }
    TempDir dir;
    capture_syslinux(dir.file("syslinux.img"), dir.file("SYS.QVT"));
    const std::string floppy = dir.file("restored.img");
    ASSERT_EQ(qvtimage({"restore", dir.file("SYS.QVT"), floppy}).status, 0);
    const std::string serial = boot_to_prompt(floppy);
    EXPECT_TRUE(contains(serial, "boot:")) << serial;
    EXPECT_TRUE(contains(serial, "SYSLINUX")) << serial;
}

}  // namespace
