// qvtimage on images that qvtboot made from diskettes built by mkfs.fat and
// mtools: list against mdir, verify against the diskette and against faults,
// extract against mtype, restore against fsck.fat, mdir, mtype and a boot.
#include <sys/stat.h>
#include <sys/mount.h>
#include <algorithm>
#include <ctime>
#include <memory>

#include <gtest/gtest.h>

#include "qvtimage/tool_run.h"
#include "support/disk_images.h"
#include "support/qvtboot_run.h"

namespace {

// Returns a copy in upper case, so that names can be compared whatever case mdir shows them in.
// toupper takes only values of unsigned char or EOF, so a plain char above 0x7F, which may be
// negative, is cast first.
std::string upper(std::string text) {
    for (char& c : text) {
        c = static_cast<char>(toupper(static_cast<unsigned char>(c)));
    }
    return text;
}

// Splits at runs of spaces, so padded columns give no empty words: "A  12 " becomes {"A", "12"}.
// Only the space separates; a tab would stay inside a word. An empty or blank line gives an empty
// vector.
std::vector<std::string> words_of(const std::string& line) {
    std::vector<std::string> words;
    size_t at = 0;
    while ((at = line.find_first_not_of(' ', at)) != std::string::npos) {
        size_t end = line.find(' ', at);
        if (end == std::string::npos) {
            end = line.size();
        }
        words.push_back(line.substr(at, end - at));
        at = end;
    }
    return words;
}

// Reads the stamp as local time, since DOS times carry no zone. The stamp must have the form of
// sample_files(), "1994-05-31 06:22:00".
time_t local_epoch(const std::string& stamp) {
    struct tm fields = {};
    strptime(stamp.c_str(), "%Y-%m-%d %H:%M:%S", &fields);
    // -1 lets mktime find out whether daylight saving time held on that date. The 0 left by the
    // initializer would claim that it did not, and a summer stamp could come out an hour off.
    fields.tm_isdst = -1;
    return mktime(&fields);
}

// The files of the sample diskette, in the order they are copied; the
// even-second stamps survive the DOS 2-second resolution.
const std::vector<SampleFile>& sample_files() {
    // Other tests depend on these sizes and on this order. VerifyNamesEachFault counts its offsets
    // from the 40566 and 38138 bytes of the first two files and from the 22 bytes of CONFIG.SYS
    // (10 + 12), and expected_files() runs parallel to this list, so a change here has to be made
    // there too.
    static const std::vector<SampleFile> files = {
        {"IO.SYS", patterned_bytes(40566, 1), "1994-05-31 06:22:00", {"+r", "+h", "+s"}},
        {"MSDOS.SYS", patterned_bytes(38138, 2), "1994-05-31 06:22:02", {"+r", "+h", "+s"}},
        {"COMMAND.COM", patterned_bytes(54645, 3), "1994-05-31 06:22:04", {}},
        {"EMPTY", "", "2001-02-03 04:05:06", {}},
        {"ABCDEFGH.XYZ", patterned_bytes(513, 4), "2010-12-31 23:59:58", {"+r"}},
        {"Long file name.txt", "a long name gets a short alias\r\n", "1999-12-31 12:00:00", {"+h"}},
        {"CONFIG.SYS", "FILES=30\r\nBUFFERS=20\r\n", "2024-02-29 18:30:10", {"-a"}},
    };
    return files;
}

// One row of what the table of `list` should show for a file. The four attribute letters stand at
// fixed places with '-' for a clear bit, so ExtractGivesTheSourceFilesWithTheirTimes can test
// attributes[0] for 'R'.
struct Expected {
    std::string name;        // as mdir shows the short name
    std::string attributes;  // R H S A letters
};
// What each file's record holds, in directory order.
const std::vector<Expected>& expected_files() {
    // Index i here is the same file as index i of sample_files(). The long name appears as its
    // short alias, and CONFIG.SYS has no letter at all because its archive bit was taken away with
    // "-a", while the others keep theirs.
    static const std::vector<Expected> files = {
        {"IO.SYS", "RHSA"}, {"MSDOS.SYS", "RHSA"}, {"COMMAND.COM", "---A"}, {"EMPTY", "---A"},
        {"ABCDEFGH.XYZ", "R--A"}, {"LONGFI~1.TXT", "-H-A"}, {"CONFIG.SYS", "----"},
    };
    return files;
}

// One sample diskette and its image for the whole suite; tests copy them
// before changing anything.
class Sample : public ::testing::Test {
protected:
    // GoogleTest calls this once before the suite's first test, so the diskette is built and
    // captured a single time. The capture has to come last, when all files and the subdirectory
    // are in place.
    static void SetUpTestSuite() {
        // Held by pointer so that its lifetime ends in TearDownTestSuite and not in the
        // destruction of statics at program exit.
        dir_ = new TempDir();
        diskette_ = dir_->file("sample.img");
        image_ = dir_->file("SAMPLE.QVT");
        make_fat_image(diskette_, 1440, {"-n", "SAMPLE DISK"});
        for (const SampleFile& f : sample_files()) {
            add_dated_file(diskette_, f);
            if (f.dos_name == "COMMAND.COM") {
                // A subdirectory between the files: no entry, and its file
                // is not captured.
                make_directory(diskette_, "SUB");
                // INNER.TXT lets the extract test prove that a file below the root does not turn
                // up among the extracted ones.
                add_file(diskette_, "SUB/INNER.TXT", "inside");
            }
        }
        capture(diskette_, image_);
    }
    static void TearDownTestSuite() {
        // With --gtest_repeat the suite is set up again in the same process; SetUpTestSuite then
        // assigns a new directory to the cleared pointer.
        delete dir_;
        dir_ = nullptr;
    }
    std::string copy_of_image(const std::string& name) {
        const std::string path = work_.file(name);
        write_host_file(path, read_host_file(image_));
        return path;
    }

    // Shared by the tests of the suite, whatever order they run in. A test that changed the
    // diskette or the image would change the results of those after it.
    static TempDir* dir_;
    static std::string diskette_;
    static std::string image_;
    // Unlike the static members, this belongs to one test: GoogleTest makes a new fixture object
    // for each, so names such as "files" or "restored.img" can be used again without meeting those
    // of another test.
    TempDir work_;
};
TempDir* Sample::dir_ = nullptr;
std::string Sample::diskette_;
std::string Sample::image_;

// One row of the table that `list` prints. The members stand in the order in which listed_files()
// fills them from the five columns, so the two must change together.
struct ListedFile {
    std::string name, attributes, date, time;
    uint64_t size;
};

// Picks the file rows out of the output of `list`. Rows count only after the heading that starts
// with "Name ", so the lines about the boot sector above it are passed over even if one has five
// words.
std::vector<ListedFile> listed_files(const std::string& listing) {
    std::vector<ListedFile> files;
    bool in_table = false;
    for (const std::string& line : lines_of(listing)) {
        if (line.rfind("Name ", 0) == 0) {
            in_table = true;
            continue;
        }
        const std::vector<std::string> w = words_of(line);
        // A row has exactly five words: name, attributes, date, time and size. The closing line,
        // "7 files, N bytes of data; image M bytes", has nine and is skipped. An empty file still
        // has its size 0, so its row counts.
        if (in_table && w.size() == 5) {
            files.push_back({w[0], w[1], w[2], w[3], std::stoull(w[4])});
        }
    }
    return files;
}

// Judges `list` by independent readers: mdir for names, dates, times and order, mtype for sizes.
// Attributes and the exact short names come from expected_files().
TEST_F(Sample, ListShowsWhatMtoolsShowsOfTheSource) {
    const ToolResult r = qvtimage({"list", image_});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");

    std::vector<MdirEntry> source;
    for (const MdirEntry& e : mdir_root(diskette_)) {
        // SUB stands in the root between COMMAND.COM and EMPTY. Left in, it would shift every
        // later row against the listing.
        if (!e.directory) {
            source.push_back(e);
        }
    }
    const std::vector<ListedFile> listed = listed_files(r.out);
    // These are ASSERTs because the loop below uses one index for three lists; with unequal
    // lengths it would read past the end of the shorter one.
    ASSERT_EQ(listed.size(), source.size()) << r.out;
    ASSERT_EQ(listed.size(), expected_files().size());
    uint64_t data_bytes = 0;
    for (size_t i = 0; i < listed.size(); ++i) {
        SCOPED_TRACE(listed[i].name);
        EXPECT_EQ(upper(listed[i].name), upper(source[i].name));
        EXPECT_EQ(listed[i].name, expected_files()[i].name);
        EXPECT_EQ(listed[i].date, source[i].date);
        // mdir shows " 6:22" for 06:22.
        EXPECT_EQ(listed[i].time.substr(0, 5), (source[i].time.size() == 4 ? "0" : "") + source[i].time);
        // The size is compared with the number of bytes mtype really reads, so a wrong size field
        // could not agree with itself.
        EXPECT_EQ(listed[i].size, mtype(diskette_, source[i].name).size());
        EXPECT_EQ(listed[i].attributes, expected_files()[i].attributes);
        data_bytes += listed[i].size;
    }
    // The comparison with mdir stops at the minute, so the seconds are checked here. Index 6 is
    // CONFIG.SYS, whose 10 seconds show that the field is not simply printed as 00.
    EXPECT_EQ(listed[0].time, "06:22:00");
    EXPECT_EQ(listed[6].time, "18:30:10");

    const std::string mdir = must_run({"mdir", "-i", diskette_, "::"});
    const size_t serial_at = mdir.find("Serial Number is ");
    ASSERT_NE(serial_at, std::string::npos);
    // "Serial Number is " is 17 characters long, and the 9 after it are the serial number itself,
    // two groups of four hex digits with a hyphen between them.
    EXPECT_TRUE(contains(r.out, "Serial number     " + mdir.substr(serial_at + 17, 9))) << r.out;
    EXPECT_TRUE(contains(r.out, "Boot type         Extended\n"));
    EXPECT_TRUE(contains(r.out, "OEM name          mkfs.fat\n"));
    EXPECT_TRUE(contains(r.out, "Bytes per sector  512\nSectors           2880\nFAT type          FAT12\n"));
    EXPECT_TRUE(contains(r.out, "Volume label      SAMPLE DISK\n"));
    const uint64_t image_bytes = read_host_file(image_).size();
    EXPECT_TRUE(contains(r.out, "7 files, " + std::to_string(data_bytes) + " bytes of data; image " +
                                    std::to_string(image_bytes) + " bytes\n"))
        << r.out;
    // The layout leaves no gaps: a 513-byte header (boot sector and type byte), then a 32-byte
    // record and the data for each file. Here the data is 40566 + 38138 + 54645 + 0 + 513 + 32 +
    // 22 = 133916 bytes, which makes an image of 134653.
    EXPECT_EQ(image_bytes, 513 + 7 * 32 + data_bytes);
}

// Compares two outputs of the same program field by field. The table itself is held against mtools
// in ListShowsWhatMtoolsShowsOfTheSource, so agreement with it is enough here.
TEST_F(Sample, ListJsonHoldsTheSameAsTheTable) {
    const ToolResult text = qvtimage({"list", image_});
    const ToolResult json = qvtimage({"list", "--json", image_});
    ASSERT_EQ(json.status, 0) << json.err;
    const std::string path = work_.file("list.json");
    write_host_file(path, json.out);
    // Read back by a real JSON parser where one is installed.
    const ToolResult parsed = run_program(
        {"python3", "-c",
         "import json,sys\n"
         "d=json.load(open(sys.argv[1]))\n"
         "p=d['parameter_block']\n"
         "print(d['boot_type'],d['oem_name'],p['bytes_per_sector'],p['sectors'],p['fat_type'],"
         "repr(p['volume_label']),d['file_count'],d['data_bytes'],d['image_bytes'])\n"
         "for f in d['files']: print(f['name'],f['attributes'],f['date'],f['time'],f['size'])\n",
         path});
    // 127 is the status by which a program that could not be found is told from one that ran and
    // failed. Only the first skips the test; a parse error must fail it.
    if (parsed.status == 127) {
        GTEST_SKIP() << "python3 is not installed; the JSON was not parsed";
    }
    ASSERT_EQ(parsed.status, 0) << parsed.err << json.out;
    const std::vector<std::string> lines = lines_of(parsed.out);
    // One summary line and seven file lines. The ASSERT guards the lines[i + 1] below.
    ASSERT_EQ(lines.size(), 8u) << parsed.out;
    const std::vector<ListedFile> table = listed_files(text.out);
    uint64_t data_bytes = 0;
    for (size_t i = 0; i < table.size(); ++i) {
        const ListedFile& f = table[i];
        EXPECT_EQ(lines[i + 1], f.name + " " + f.attributes + " " + f.date + " " + f.time + " " +
                                    std::to_string(f.size));
        data_bytes += f.size;
    }
    // Checked after the loop because data_bytes is summed there. The Python script prints the
    // label with repr, hence the quotes, which make its inner space and any padding visible. The
    // boot type is in lower case here, while the table writes "Extended".
    EXPECT_EQ(lines[0], "extended mkfs.fat 512 2880 FAT12 'SAMPLE DISK' 7 " + std::to_string(data_bytes) + " " +
                            std::to_string(read_host_file(image_).size()));
}

TEST_F(Sample, VerifyPassesAloneAndAgainstTheSource) {
    ToolResult r = qvtimage({"verify", image_});
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_TRUE(contains(r.out, ": OK, 7 files")) << r.out;
    r = qvtimage({"verify", image_, "--against", diskette_});
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_TRUE(contains(r.out, "equal to " + diskette_)) << r.out;
}

// One way to damage the image. The length is changed first and the byte afterwards; a row uses one
// of the two and leaves the other at its "none" value. With `against` set, `verify` on its own
// must still accept the file.
struct Fault {
    const char* what;
    bool against;       // only a comparison with the source can see it
    int64_t cut;        // new length; negative: from the end; 0: none
    int64_t at;         // byte to change, -1: none
    int value;          // its new value, -1: its bits flipped
    const char* named;  // part of the finding
};

// Each round damages a fresh copy of the good image in one place and expects status 1 with a
// finding that names that place. The offsets are computed from the sample's file sizes, so they
// hold only for the present sample_files().
TEST_F(Sample, VerifyNamesEachFault) {
    const std::string bytes = read_host_file(image_);
    // Data follows directly on its own record, so the data of IO.SYS starts at 513 + 32 = 545.
    // COMMAND.COM's record comes after that data and after the record and data of MSDOS.SYS: 545 +
    // 40566 + 32 + 38138 = 79281.
    const int64_t io_data = 513 + 32;
    const int64_t command_record = io_data + 40566 + 32 + 38138;
    const int64_t last_record = static_cast<int64_t>(bytes.size()) - 32 - 22;  // CONFIG.SYS, 22 bytes
    // Has to be a named variable that outlives the table: Fault keeps only the pointer from
    // c_str(), which would dangle if the string were a temporary.
    const std::string one_short = "truncated: file 7 (CONFIG.SYS) at offset " + std::to_string(last_record) +
                                  " has a size of 22 bytes, but only 21 bytes follow its record";
    // Offsets within a record are those of a FAT directory entry: 11 attributes, 24 date, 28 size.
    // A cut at 523 leaves 523 - 513 = 10 of the first record's 32 bytes. Attribute 0x30 is the
    // archive bit 0x20 with the directory bit 0x10 added, and 0x21 is 0x20 with read-only.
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
        // Negative lengths count from the end, so -1 drops the last data byte and CONFIG.SYS has
        // 21 of its 22 bytes.
        if (f.cut < 0) {
            changed.resize(static_cast<size_t>(static_cast<int64_t>(bytes.size()) + f.cut));
        } else if (f.cut > static_cast<int64_t>(bytes.size())) {
            // A length beyond the image adds zero bytes. The one surplus byte lies where an eighth
            // record would begin, which is why the finding speaks of file 8.
            changed.resize(static_cast<size_t>(f.cut), '\0');
        } else if (f.cut > 0) {
            changed.resize(static_cast<size_t>(f.cut));
        }
        if (f.at >= 0) {
            char& byte = changed[static_cast<size_t>(f.at)];
            // 0 is a real value (the boot signature row writes it), so -1 stands for "flip". XOR
            // with a nonzero mask changes the byte whatever it was. The date stays valid too:
            // 1994-05-31 has the low byte 0xBF, which becomes 0xE5, or 1994-07-05, so the image
            // alone still passes.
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
        // Status 1 means that the check ran and found something; 2 is kept for an input that could
        // not be read or a wrong command line.
        EXPECT_EQ(r.status, 1) << r.out << r.err;
        EXPECT_TRUE(contains(r.out, f.named)) << r.out;
        for (const std::string& line : lines_of(r.out)) {
            // rfind with position 0 can match only at the start, so this tests a prefix: each line
            // of the report, not just the last, names the image it is about.
            EXPECT_EQ(line.rfind(path + ": ", 0), 0u) << line;
        }
        EXPECT_TRUE(contains(r.out, path + ": FAILED, ")) << r.out;
        // Findings are the result of `verify` and belong on standard output; nothing may appear on
        // standard error, even though the status is not 0.
        EXPECT_EQ(r.err, "");
    }
}

// The comparison goes by position in the root. Taking one file away and adding two gives a
// replaced name at place 7 and a surplus file at place 8. The later parts tell a source that
// cannot be opened or is a directory (status 2) from one that is readable but holds something else
// (status 1).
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
    // Deleting frees the root entry without moving the others, but a reader passes over the free
    // entry, so ABCDEFGH.XYZ is now the fourth file and CONFIG.SYS the sixth.
    delete_file(shorter, "EMPTY");
    ToolResult r = qvtimage({"verify", image_, "--against", shorter});
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(contains(r.out, "file 4 is EMPTY in the image but ABCDEFGH.XYZ on the source")) << r.out;
    EXPECT_TRUE(contains(r.out, "file 7 (CONFIG.SYS) is on the source, but at another place in its root")) << r.out;
    // A comparison by position alone would call CONFIG.SYS absent, since the source has no seventh
    // file. The negative check keeps that wrong statement out.
    EXPECT_FALSE(contains(r.out, "is not on the source")) << r.out;

    // The other way round: an image without EMPTY against the whole source.
    const std::string image = work_.file("SHORTER.QVT");
    // This image has six files against the seven of the source, so now the source's last file has
    // no partner at its place, although the image holds it as file 6.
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
    // This copy keeps just the files of the root's first sector. Its capture is exactly what a
    // reader would get that took the failing second sector for the end of the root, so a careless
    // comparison would report it as equal.
    for (int i = 15; i < 25; ++i) {
        delete_file(first_sector, "FILE" + std::to_string(i) + ".TXT");
    }
    const std::string whole = dir.file("WHOLE.QVT");
    const std::string cut = dir.file("CUT.QVT");
    // Both captures are made before the source is truncated, since the whole one needs the
    // complete root.
    capture(source, whole);
    capture(first_sector, cut);
    // On this format the boot sector and two FATs of 9 sectors come first, so the root starts at
    // sector 19. Keeping 20 sectors leaves the FATs and the root's first sector readable.
    truncate_file(source, 20 * 512);  // the root's second sector is gone
    for (const std::string& image : {whole, cut}) {
        const ToolResult r = qvtimage({"verify", image, "--against", source});
        EXPECT_EQ(r.status, 2) << image << "\n" << r.out << r.err;
        // Compared in full, so that the reading error is the one message and no finding about
        // single files stands beside it.
        EXPECT_EQ(r.err, "qvtimage: cannot read the root directory of " + source + ": Input/output error\n") << image;
        EXPECT_FALSE(contains(r.out, "OK")) << r.out;
        EXPECT_FALSE(contains(r.out, "not on the source")) << r.out;
    }
}

TEST_F(Sample, ExtractGivesTheSourceFilesWithTheirTimes) {
    const std::string out = work_.file("files");
    const ToolResult r = qvtimage({"extract", image_, out});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(contains(r.out, "7 files, boot_sector.bin (the boot sector) and boot_image.txt (their order)"))
        << r.out;
    std::vector<std::string> names = directory_names(out);
    // Seven files from the image plus boot_sector.bin and boot_image.txt.
    EXPECT_EQ(names.size(), 9u);
    for (size_t i = 0; i < expected_files().size(); ++i) {
        const std::string& name = expected_files()[i].name;
        SCOPED_TRACE(name);
        EXPECT_EQ(read_host_file(out + "/" + name), mtype(diskette_, name));
        struct stat status;
        ASSERT_EQ(stat((out + "/" + name).c_str(), &status), 0);
        // The name comes from expected_files(), since the long name is extracted under its alias,
        // and the stamp from sample_files(); the common index joins them.
        EXPECT_EQ(status.st_mtime, local_epoch(sample_files()[i].stamp));
        const bool read_only = expected_files()[i].attributes[0] == 'R';
        // 0222 covers the write bits of owner, group and others. A read-only file must have none
        // of them, and a file without the attribute must have at least one.
        EXPECT_EQ((status.st_mode & 0222) == 0, read_only);
    }
    EXPECT_EQ(read_host_file(out + "/boot_sector.bin"), read_host_file(diskette_).substr(0, 512));
    EXPECT_FALSE(file_exists(out + "/INNER.TXT"));
    // The list: the boot type, then each file's whole attribute byte, its
    // date and time, in image order.
    std::vector<std::string> listed;
    for (const std::string& line : lines_of(read_host_file(out + "/boot_image.txt"))) {
        // Lines that start with '#' are left out, so their wording can change without failing this
        // test.
        if (line.rfind("#", 0) != 0) {
            listed.push_back(line);
        }
    }
    // The attribute byte is the sum of read-only 0x01, hidden 0x02, system 0x04 and archive 0x20:
    // "RHSA" gives 0x27, "-H-A" 0x22 and CONFIG.SYS, with its archive bit cleared, 0x00.
    EXPECT_EQ(listed, (std::vector<std::string>{
                          "boot-type extended",
                          "0x27 1994-05-31 06:22:00 IO.SYS",
                          "0x27 1994-05-31 06:22:02 MSDOS.SYS",
                          "0x20 1994-05-31 06:22:04 COMMAND.COM",
                          "0x20 2001-02-03 04:05:06 EMPTY",
                          "0x21 2010-12-31 23:59:58 ABCDEFGH.XYZ",
                          "0x22 1999-12-31 12:00:00 LONGFI~1.TXT",
                          "0x00 2024-02-29 18:30:10 CONFIG.SYS",
                      }));
}

// CONFIG.SYS is the image's last file. An extraction that noticed the clash only on reaching it
// would already have written six others, and the directory check would show them.
TEST_F(Sample, ExtractNeverWritesOverAFile) {
    const std::string out = work_.file("files");
    ASSERT_EQ(mkdir(out.c_str(), 0777), 0);
    write_host_file(out + "/CONFIG.SYS", "mine");
    const ToolResult r = qvtimage({"extract", image_, out});
    EXPECT_EQ(r.status, 2);
    EXPECT_TRUE(contains(r.err, out + "/CONFIG.SYS already exists")) << r.err;
    EXPECT_TRUE(contains(r.err, "nothing extracted")) << r.err;
    EXPECT_EQ(directory_names(out), std::vector<std::string>{"CONFIG.SYS"});
    EXPECT_EQ(read_host_file(out + "/CONFIG.SYS"), "mine");
}

TEST_F(Sample, OnAFullFileSystemExtractRestoreAndCreateLeaveNothing) {
    const std::string mount_point = work_.file("small");
    ASSERT_EQ(mkdir(mount_point.c_str(), 0777), 0);
    // 64k is room for IO.SYS alone (40566 bytes) but not for it and MSDOS.SYS together (78704),
    // nor for a whole image or a diskette of 1474560 bytes. So none of the three commands can
    // finish, and what they have begun must be gone afterwards.
    if (mount("qvtimage-test", mount_point.c_str(), "tmpfs", 0, "size=64k") != 0) {
        GTEST_SKIP() << "cannot mount a small tmpfs here (needs root)";
    }
    const ToolResult r = qvtimage({"extract", image_, mount_point + "/files"});
    EXPECT_EQ(r.status, 2);
    EXPECT_TRUE(contains(r.err, "No space left on device")) << r.err;
    EXPECT_TRUE(contains(r.err, "nothing extracted")) << r.err;
    EXPECT_TRUE(directory_names(mount_point).empty());
    const ToolResult restore = qvtimage({"restore", image_, mount_point + "/copy.img"});
    EXPECT_EQ(restore.status, 2);
    EXPECT_TRUE(contains(restore.err, "copy.img: cannot write: No space left on device; nothing restored"))
        << restore.err;
    EXPECT_TRUE(directory_names(mount_point).empty());
    const std::string files = work_.file("files");
    // `create` needs a directory made by `extract`. It is put outside the small file system, so
    // that only the writing of the new image can run out of space.
    ASSERT_EQ(qvtimage({"extract", image_, files}).status, 0);
    const ToolResult create = qvtimage({"create", files, mount_point + "/copy.qvt"});
    EXPECT_EQ(create.status, 2);
    EXPECT_TRUE(contains(create.err, "copy.qvt: cannot write: No space left on device")) << create.err;
    EXPECT_TRUE(contains(create.err, "copy.qvt: nothing created")) << create.err;
    EXPECT_TRUE(directory_names(mount_point).empty());
    // The mount lies inside work_, so it is released before the fixture goes.
    umount(mount_point.c_str());
}

// Sorts so that the names can be compared with a fixed list whatever order the directory gives.
// The order is by byte value, with capitals first: "BOOT.QVT", "copy.img", "files".
std::vector<std::string> sorted_names(const std::string& directory) {
    std::vector<std::string> names = directory_names(directory);
    std::sort(names.begin(), names.end());
    return names;
}

// FAT, exFAT and many FUSE file systems make no hard links, nor renames
// that refuse to replace: each program still puts its files in place there,
// leaves no temporary file beside them, and writes over nothing.
TEST_F(Sample, OnAFileSystemWithoutHardLinksEveryFileIsPutInPlace) {
    if (geteuid() != 0 || access("/dev/fuse", R_OK | W_OK) != 0) {
        GTEST_SKIP() << "needs root and /dev/fuse for a file system without hard links";
    }
    const std::string backing = work_.file("backing");
    const std::string mount_point = work_.file("nolinks");
    must_run({"mkdir", backing, mount_point});
    // The script serves `backing` at `mount_point`. run_program has to return with status 0 before
    // the mount is used, and the ASSERT stops the test if the file system could not be served.
    const ProcessResult served =
        run_program({"/usr/bin/python3", QVT_SOURCE_DIR "/tests/support/no_links_fs.py", backing, mount_point});
    ASSERT_EQ(served.status, 0) << "no_links_fs.py (is python3-fusepy installed?): " << served.err;

    capture(diskette_, mount_point + "/BOOT.QVT");
    // Compared with == inside EXPECT_TRUE, since EXPECT_EQ would print both files, binary data and
    // all, when they differ.
    EXPECT_TRUE(read_host_file(mount_point + "/BOOT.QVT") == read_host_file(image_));
    const ToolResult extract = qvtimage({"extract", image_, mount_point + "/files"});
    EXPECT_EQ(extract.status, 0) << extract.err;
    EXPECT_TRUE(read_host_file(mount_point + "/files/COMMAND.COM") == mtype(diskette_, "COMMAND.COM"));
    EXPECT_EQ(directory_names(mount_point + "/files").size(), sample_files().size() + 2);  // and the boot sector and the list
    const ToolResult restore = qvtimage({"restore", image_, mount_point + "/copy.img"});
    EXPECT_EQ(restore.status, 0) << restore.err;
    EXPECT_TRUE(read_host_file(mount_point + "/copy.img").size() == 1474560u);
    // The exact list proves two things at once: each result is there under its final name, and no
    // temporary file is left beside them.
    EXPECT_EQ(sorted_names(mount_point), (std::vector<std::string>{"BOOT.QVT", "copy.img", "files"}));

    // Nothing is written over without the replace flag.
    const ToolResult again = qvtimage({"restore", image_, mount_point + "/BOOT.QVT"});
    EXPECT_EQ(again.status, 2);
    EXPECT_TRUE(read_host_file(mount_point + "/BOOT.QVT") == read_host_file(image_));
    EXPECT_EQ(sorted_names(mount_point), (std::vector<std::string>{"BOOT.QVT", "copy.img", "files"}));
    EXPECT_TRUE(run_tool({"umount", mount_point}));
}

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
        // The source has SUB and a restored diskette does not, so its line is dropped to let the
        // two lists match.
        if (!contains(line, "::/SUB")) {
            // Cuts the line before the path and keeps the flags. The source may show a long name
            // where the restored diskette has only the alias, so lines with names in them could
            // not be compared.
            lines.push_back(line.substr(0, line.find("::/")));
        }
    }
    return lines;
}

// Checks the restored diskette from three sides: fsck.fat for a consistent file system, mtools for
// what a user sees, and `verify` for the boot sector, the records and the data.
TEST_F(Sample, RestoreGivesADisketteEqualToTheSource) {
    const std::string floppy = work_.file("restored.img");
    const ToolResult r = qvtimage({"restore", image_, floppy});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(contains(r.out, "7 files")) << r.out;
    EXPECT_EQ(read_host_file(floppy).size(), 1474560u);
    std::string errors;
    std::string report;
    // With -n fsck.fat changes nothing and asks nothing; it ends with 0 only when it finds no
    // error.
    EXPECT_TRUE(run_tool({"fsck.fat", "-n", floppy}, &report, &errors)) << report << errors;

    const std::vector<MdirEntry> restored = root_files(floppy);
    const std::vector<MdirEntry> source = root_files(diskette_);
    ASSERT_EQ(restored.size(), source.size());
    for (size_t i = 0; i < source.size(); ++i) {
        SCOPED_TRACE(source[i].name);
        EXPECT_EQ(upper(restored[i].name), upper(source[i].name));
        EXPECT_EQ(restored[i].date, source[i].date);
        EXPECT_EQ(restored[i].time, source[i].time);
        // Each diskette is asked for the name that its own mdir listing gives, so a difference in
        // case does not matter.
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
    // Names are the 11 raw bytes of a directory entry, padded with blanks. The literal after
    // "\xE5" is split because the hex escape would otherwise take in the letters A, B and C as
    // further digits. The date 0x0021 is 1980-01-01, the first that FAT can hold.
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
    // Cluster 2 begins at sector 33: 19 sectors before the root and 14 for its 224 entries of 32
    // bytes.
    EXPECT_EQ(disk.substr(33 * 512, 1025), patterned_bytes(1025, 9));
    EXPECT_EQ(qvtimage({"verify", image, "--against", floppy}).status, 0);
    // Names are code page 437: 0xE5 is sigma.
    EXPECT_TRUE(contains(qvtimage({"list", image}).out, "\u03c3ABC.TXT ")) << qvtimage({"list", image}).out;
}

TEST(Restore, EveryDisketteFormatRoundTrips) {
    // mformat takes the size in units of 1024 bytes, so 160 gives 163840 and 1440 gives 1474560.
    // The formats differ in cluster size and in the size of their FATs and root, and restore has
    // to take these from the boot sector.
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
        // 1025 bytes is one more than two 512-byte clusters or one of 1024, so the last cluster
        // holds a single byte.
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
    // Byte 38 is the signature that announces the extended block with serial number, label and FAT
    // type. Once it is cleared these fields do not count, and the image is given boot type 0 to
    // match.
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
    // 33 sectors go to the boot sector, the FATs and the root, which leaves 100 - 33 = 67. The
    // 60000-byte file needs 60000 / 512 = 117.2, rounded up to 118 clusters.
    put_le16(&tiny, 19, 100);  // 100 sectors: 67 clusters of data
    std::string small_root = floppy_sector();
    // Offset 17 holds the number of root entries. Sixteen entries are one full sector, so the
    // value is valid in itself and only the seventeenth file makes the restore fail.
    put_le16(&small_root, 17, 16);
    std::string no_block = floppy_sector();
    // Offset 11 holds the bytes per sector; with 0 there the sector describes no disk at all.
    put_le16(&no_block, 11, 0);
    std::vector<HandRecord> seventeen;
    for (int i = 0; i < 17; ++i) {
        char name[12];
        // Gives the 11 characters of a raw name: 'F', the number padded on the right to 7, and
        // "TXT", so 3 becomes "F3      TXT". With the closing zero byte that fills the 12
        // characters exactly.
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
        // The input must be the one file left: neither the target nor a temporary file may remain
        // after a refusal.
        EXPECT_EQ(directory_names(dir.path), std::vector<std::string>{"in.qvt"});
    }
}

// Two refusals with different causes: a source that is no diskette, and a target name already in
// use. In the second the old contents must survive.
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
    // The serial port of the virtual machine is tied to qemu's standard output, where read_until
    // looks for the prompt. -boot a starts from the restored diskette, and -no-reboot makes qemu
    // exit on a reset, so a failing boot does not go round in circles.
    const std::string serial =
        read_until({"qemu-system-i386", "-display", "none", "-serial", "stdio", "-monitor", "none", "-no-reboot",
                    "-m", "32", "-boot", "a", "-drive", "file=" + floppy + ",format=raw,if=floppy"},
                   "boot:", 30000);
    EXPECT_TRUE(contains(serial, "boot:")) << serial;
    EXPECT_TRUE(contains(serial, "SYSLINUX")) << serial;
}

}  // namespace

namespace {

// One input that is not a sound image. `missing` tells an absent file from an empty one, as
// `bytes` is empty for both.
struct BadInput {
    const char* what;
    std::string bytes;  // the file's contents; "" with missing: no file
    bool missing;
    const char* finding;  // what verify names, and the others show on stderr
};

TEST(BadInput, EveryCommandRefusesItClearlyAndWritesNothing) {
    TempDir dir;
    const std::string floppy = dir.file("floppy.img");
    make_fat_image(floppy, 1440);
    add_file(floppy, "ONE.TXT", patterned_bytes(3000, 5));
    capture(floppy, dir.file("GOOD.QVT"));
    const std::string good = read_host_file(dir.file("GOOD.QVT"));
    std::string type_two = good;
    type_two[512] = 2;
    std::string huge_size = good;
    // Overwrites the 4-byte size field at offset 28 of the first record with 4294967295, the
    // largest value it can hold. Any offset added to that in 32 bits would wrap round and could
    // look small enough to fit.
    huge_size.replace(513 + 28, 4, "\xff\xff\xff\xff");
    // In the part of a diskette, offset 512 is the first byte of the FAT, the media byte 0xF0, or
    // 240, and so no boot type. The cut image lacks the last 1000 bytes of a 3000-byte file, which
    // leaves 2000.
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
            // The input is in the same directory as the targets, so one name is expected, or none
            // when the input is missing. Anything more would be an output left behind.
            EXPECT_EQ(directory_names(work.path).size(), input.missing ? 0u : 1u);
        }
        const ToolResult v = qvtimage({"verify", image});
        // For `verify` a bad image is a finding: status 1, on standard output. Only a file that it
        // cannot open gives status 2 and a message on standard error, as with the other commands.
        EXPECT_EQ(v.status, input.missing ? 2 : 1);
        EXPECT_TRUE(contains(input.missing ? v.err : v.out, input.finding)) << v.out << v.err;
    }
    // A directory, and a device that never ends, are no images either.
    ToolResult r = qvtimage({"list", dir.path});
    EXPECT_EQ(r.status, 2);
    EXPECT_TRUE(contains(r.err, "is a directory")) << r.err;
    // Reading this device to its end would never return, so the command has to refuse after a
    // limited amount.
    r = qvtimage({"list", "/dev/zero"});
    EXPECT_EQ(r.status, 2);
    EXPECT_TRUE(contains(r.err, "not a boot image")) << r.err;
}

// Hand-made records carry names that could lead out of the target directory, reach the terminal as
// control bytes, or that no FAT file can have. Both `extract` and `verify` must name the fault.
TEST(BadInput, NamesNoDiskHoldsAreRefusedBeforeAnythingIsWritten) {
    TempDir dir;
    const std::string sector = floppy_sector();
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
        // The bad record comes second, after a valid file. If `extract` checked records one at a
        // time while writing, OK.TXT would be left behind; the directory check shows that it is
        // not.
        write_host_file(image, hand_image(sector, 1, {{"OK      TXT", 0x20, 0, 0x21, "fine"}, c.record}));
        const ToolResult r = qvtimage({"extract", image, work.file("out")});
        EXPECT_EQ(r.status, 2);
        EXPECT_TRUE(contains(r.err, c.finding)) << r.err;
        EXPECT_EQ(directory_names(work.path), std::vector<std::string>{"in.qvt"});
        const ToolResult v = qvtimage({"verify", image});
        EXPECT_EQ(v.status, 1);
        EXPECT_TRUE(contains(v.out, "file 2")) << v.out;
        // Nothing of the name reaches a terminal as a control byte.
        EXPECT_EQ(v.out.find('\x1b'), std::string::npos);
    }
    // The two equal names differ in case and do not stand side by side, so the search for
    // duplicates has to fold case and look beyond neighbours. The finding counts files from 1.
    write_host_file(dir.file("twice.qvt"), hand_image(sector, 1, {{"DUP     TXT", 0x20, 0, 0x21, "1"},
                                                                   {"OTHER   TXT", 0x20, 0, 0x21, "2"},
                                                                   {"dup     txt", 0x20, 0, 0x21, "3"}}));
    const ToolResult v = qvtimage({"verify", dir.file("twice.qvt")});
    EXPECT_EQ(v.status, 1);
    EXPECT_TRUE(contains(v.out, "files 1 and 3 have the same name, DUP.TXT")) << v.out;
}

// Covers a missing command, an unknown one, too few and too many arguments, an unknown option, an
// option without its value, and --json given to `verify`, which does not take it.
TEST(Usage, MistakesGiveTheUsageAndStatus2) {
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
        EXPECT_TRUE(contains(r.err, "usage: qvtimage list [--json] IMAGE")) << r.err;
        // After a mistake the usage goes to standard error and standard output stays empty, so a
        // script that reads the output does not take it for a result. When asked for with --help,
        // it goes to standard output with status 0.
        EXPECT_EQ(r.out, "");
    }
    ToolResult r = qvtimage({"--help"});
    EXPECT_EQ(r.status, 0);
    EXPECT_TRUE(contains(r.out, "usage:"));
    r = qvtimage({"--version"});
    EXPECT_EQ(r.out, "qvtimage 1.00\n");
}

TEST(Install, PutsTheBinaryAndTheManualPageInPlace) {
    TempDir dir;
    // Installs from the build tree into a temporary prefix, so the tree must have been built
    // before. CMake puts install rules that name no component into "Unspecified", so those alone
    // are run.
    const ToolResult r = run_program({"cmake", "--install", QVT_BINARY_DIR, "--prefix", dir.path, "--component",
                                      "Unspecified"});
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_TRUE(file_exists(dir.file("bin/qvtimage")));
    EXPECT_TRUE(file_exists(dir.file("share/man/man1/qvtimage.1.gz")));
    // The width is fixed because the expected line is 64 characters long before man indents it; in
    // a narrower setting it would be broken and not be found.
    const ToolResult man = run_program({"man", "-l", dir.file("share/man/man1/qvtimage.1.gz")}, {"MANWIDTH=80"});
    // Without man on the machine the text of the page is not checked, but the test still stands on
    // the two installed files.
    if (man.status != 127) {
        EXPECT_TRUE(contains(man.out, "qvtimage - list, verify, extract, restore and create boot images")) << man.out << man.err;
    }
}

}  // namespace
