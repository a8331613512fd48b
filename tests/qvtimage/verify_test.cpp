// qvtimage verify: alone, against the diskette, against another disk and
// against each fault planted in the image.
#include <gtest/gtest.h>

#include "qvtimage/sample.h"

namespace {

TEST_F(Sample, VerifyPassesAloneAndAgainstTheSource) {
    ToolResult r = qvtimage({"verify", image_});
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_TRUE(contains(r.out, ": OK, 7 files")) << r.out;
    r = qvtimage({"verify", image_, "--against", diskette_});
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_TRUE(contains(r.out, "equal to " + diskette_)) << r.out;
}

struct Fault {
    const char* what;
    bool against;       // only a comparison with the source can see it
    int64_t cut;        // new length; negative: from the end; 0: none
    int64_t at;         // byte to change, -1: none
    int value;          // its new value, -1: its bits flipped
    const char* named;  // part of the finding
};

TEST_F(Sample, VerifyNamesEachFault) {
    const std::string bytes = read_host_file(image_);
    const int64_t io_data = 513 + 32;
    const int64_t command_record = io_data + 40566 + 32 + 38138;
    const int64_t last_record = static_cast<int64_t>(bytes.size()) - 32 - 22;  // CONFIG.SYS, 22 bytes
    const std::string one_short = "truncated: file 7 (CONFIG.SYS) at offset " + std::to_string(last_record) +
                                  " has a size of 22 bytes, but only 21 bytes follow its record";
    const Fault faults[] = {
        {"shorter than the header", false, 512, -1, 0, "512 bytes, shorter than the 513-byte header"},
        {"cut inside the first record", false, 523, -1, 0,
         "truncated: file 1 at offset 513 has only 10 of its 32 record bytes"},
        {"one byte short", false, -1, -1, 0, one_short.c_str()},
        {"one byte too many", false, static_cast<int64_t>(bytes.size()) + 1, -1, 0,
         "file 8 at offset"},
        {"near jump", false, 0, 0, 0xE9, "boot sector byte 0 is 0xE9, not the short jump 0xEB"},
        {"refused displacement", false, 0, 1, 0x01, "jump displacement (byte 1) is 0x01"},
        {"no boot signature", false, 0, 511, 0x00, "boot signature (bytes 510-511) is 55 00, not 55 AA"},
        {"type byte 2", false, 0, 512, 2, "boot type byte (offset 512) is 2, not 0 (Standard) or 1 (Extended)"},
        {"last size one more", false, 0, last_record + 28, 23,
         "file 7 (CONFIG.SYS) at offset"},
        {"directory bit", false, 0, command_record + 11, 0x30, "file 3 (COMMAND.COM) at offset"},
        {"reserved byte", false, 0, command_record + 15, 0x01, "reserved byte 15 of the record is 0x01"},
        {"data byte", true, 0, io_data + 100, -1,
         "file 1 (IO.SYS): 1 byte of data differs from the source's, the first at byte 100"},
        {"name byte", true, 0, command_record, 'X', "file 3 is XOMMAND.COM in the image but COMMAND.COM on the source"},
        {"attribute bit", true, 0, command_record + 11, 0x21, "file 3 (COMMAND.COM): attributes 0x21 (R--A) in the image, 0x20"},
        {"date", true, 0, command_record + 24, -1, "file 3 (COMMAND.COM): changed"},
        {"OEM name", true, 0, 3, 'X', "boot sector: 1 byte differs from the source's, the first at offset 3"},
    };
    for (const Fault& f : faults) {
        SCOPED_TRACE(f.what);
        std::string changed = bytes;
        if (f.cut < 0) {
            changed.resize(static_cast<size_t>(static_cast<int64_t>(bytes.size()) + f.cut));
        } else if (f.cut > static_cast<int64_t>(bytes.size())) {
            changed.resize(static_cast<size_t>(f.cut), '\0');
        } else if (f.cut > 0) {
            changed.resize(static_cast<size_t>(f.cut));
        }
        if (f.at >= 0) {
            char& byte = changed[static_cast<size_t>(f.at)];
            byte = static_cast<char>(f.value >= 0 ? f.value : byte ^ 0x5A);
        }
        const std::string path = work_.file("fault.qvt");
        write_host_file(path, changed);
        if (f.against) {
            // The image alone is whole: only the source shows the change.
            EXPECT_EQ(qvtimage({"verify", path}).status, 0);
        }
        std::vector<std::string> arguments{"verify", path};
        if (f.against) {
            arguments.insert(arguments.end(), {"--against", diskette_});
        }
        const ToolResult r = qvtimage(arguments);
        EXPECT_EQ(r.status, 1) << r.out << r.err;
        EXPECT_TRUE(contains(r.out, f.named)) << r.out;
        for (const std::string& line : lines_of(r.out)) {
            EXPECT_EQ(line.rfind(path + ": ", 0), 0u) << line;
        }
        EXPECT_TRUE(contains(r.out, path + ": FAILED, ")) << r.out;
        EXPECT_EQ(r.err, "");
    }
}

TEST_F(Sample, VerifyAgainstAnotherDiskNamesTheMissingAndTheExtraFiles) {
    const std::string other = work_.file("other.img");
    write_host_file(other, read_host_file(diskette_));
    delete_file(other, "CONFIG.SYS");
    add_file(other, "EXTRA.BIN", "more");
    add_file(other, "EXTRA2.BIN", "more");
    ToolResult r = qvtimage({"verify", image_, "--against", other});
    EXPECT_EQ(r.status, 1);
    // The new file takes CONFIG.SYS's freed entry; the second one is extra.
    EXPECT_TRUE(contains(r.out, "file 7 is CONFIG.SYS in the image but EXTRA.BIN on the source")) << r.out;
    EXPECT_TRUE(contains(r.out, "the source's file 8 (EXTRA2.BIN) is missing from the image")) << r.out;

    r = qvtimage({"verify", image_, "--against", work_.file("no-such.img")});
    EXPECT_EQ(r.status, 2);
    EXPECT_TRUE(contains(r.err, "no-such.img: cannot open: No such file or directory")) << r.err;
    r = qvtimage({"verify", image_, "--against", work_.path});
    EXPECT_EQ(r.status, 2);
    EXPECT_TRUE(contains(r.err, "is a directory")) << r.err;
    // Not a FAT disk: one finding, not one per file.
    write_host_file(work_.file("zeros.img"), std::string(1474560, '\0'));
    r = qvtimage({"verify", image_, "--against", work_.file("zeros.img")});
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(contains(r.out, "the source has no root files that its FAT reader finds; the image has 7")) << r.out;
    EXPECT_EQ(lines_of(r.out).size(), 3u) << r.out;  // boot sector, files, FAILED
}

TEST_F(Sample, VerifyAgainstADiskWithoutAMiddleFileNamesNoPresentFileAsAbsent) {
    // The source lost EMPTY (file 4): from there on the files stand one place
    // earlier on the source, and the image's last file, CONFIG.SYS, is
    // still on the source.
    const std::string shorter = work_.file("shorter.img");
    write_host_file(shorter, read_host_file(diskette_));
    delete_file(shorter, "EMPTY");
    ToolResult r = qvtimage({"verify", image_, "--against", shorter});
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(contains(r.out, "file 4 is EMPTY in the image but ABCDEFGH.XYZ on the source")) << r.out;
    EXPECT_TRUE(contains(r.out, "file 7 (CONFIG.SYS) is on the source, but at another place in its root")) << r.out;
    EXPECT_FALSE(contains(r.out, "is not on the source")) << r.out;

    // The other way round: an image without EMPTY against the whole source.
    const std::string image = work_.file("SHORTER.QVT");
    capture(shorter, image);
    r = qvtimage({"verify", image, "--against", diskette_});
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(contains(r.out, "file 4 is ABCDEFGH.XYZ in the image but EMPTY on the source")) << r.out;
    EXPECT_TRUE(contains(r.out, "the source's file 7 (CONFIG.SYS) is in the image, but at another place")) << r.out;
    EXPECT_FALSE(contains(r.out, "missing from the image")) << r.out;
}

// A source whose root cannot be read to its end says nothing about an image:
// neither a whole capture nor one cut where the root fails is judged by it.
TEST(VerifyAgainst, ASourceWhoseRootCannotBeReadIsStatus2) {
    TempDir dir;
    const std::string source = dir.file("source.img");
    make_fat_image(source, 1440, {"-n", "ROOTFAIL"});
    // The label and 15 files fill the root's first sector; empty files, so
    // that nothing but the root lies behind it.
    for (int i = 0; i < 25; ++i) {
        add_file(source, "FILE" + std::to_string(i) + ".TXT", "");
    }
    const std::string first_sector = dir.file("first.img");
    write_host_file(first_sector, read_host_file(source));
    for (int i = 15; i < 25; ++i) {
        delete_file(first_sector, "FILE" + std::to_string(i) + ".TXT");
    }
    const std::string whole = dir.file("WHOLE.QVT");
    const std::string cut = dir.file("CUT.QVT");
    capture(source, whole);
    capture(first_sector, cut);
    truncate_file(source, 20 * 512);  // the root's second sector is gone
    for (const std::string& image : {whole, cut}) {
        const ToolResult r = qvtimage({"verify", image, "--against", source});
        EXPECT_EQ(r.status, 2) << image << "\n" << r.out << r.err;
        EXPECT_EQ(r.err, "qvtimage: cannot read the root directory of " + source + ": Input/output error\n") << image;
        EXPECT_FALSE(contains(r.out, "OK")) << r.out;
        EXPECT_FALSE(contains(r.out, "not on the source")) << r.out;
    }
}

}  // namespace
