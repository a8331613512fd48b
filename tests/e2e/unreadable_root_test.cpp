// A root directory that cannot be read to its end, through the product
// binary: an image file cut short, a source whose root sectors fail with an
// I/O error, a process without the descriptors to open its source twice. Each is a read
// failure (status 5, no image), never a "done" with the files before the
// failure.
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "bytes/sector.h"
#include "support/disk_images.h"
#include "support/process.h"
#include "support/qvtboot_run.h"

namespace {

constexpr uint64_t ROOT_SECTOR = 19;  // a 1.44 MB diskette: 1 reserved, 2 FATs of 9
constexpr int FILES = 25;  // the label and 15 files fill the root's first sector

// A labelled 1.44 MB diskette whose root holds FILES files, of `bytes` each.
std::string make_diskette(const TempDir& dir, size_t bytes) {
    const std::string disk = dir.file("disk.img");
    make_fat_image(disk, 1440, {"-n", "ROOTFAIL"});
    for (int i = 0; i < FILES; ++i) {
        add_file(disk, "FILE" + std::to_string(i) + ".TXT", patterned_bytes(bytes, i));
    }
    return disk;
}

// The run's outcome: a read failure and nothing left, or (status 0) the
// whole root.
void expect_outcome(const QvtbootResult& r, int status, const std::string& out_dir, const std::string& what) {
    EXPECT_EQ(r.status, status) << what << "\n" << r.output;
    if (status == 0) {
        EXPECT_NE(r.output.find("in " + std::to_string(FILES) + " files"), std::string::npos) << what << "\n"
                                                                                             << r.output;
        return;
    }
    EXPECT_NE(r.output.find("Error reading diskette"), std::string::npos) << what << "\n" << r.output;
    EXPECT_EQ(r.output.find("Good-Bye!"), std::string::npos) << what;
    EXPECT_TRUE(directory_names(out_dir).empty()) << what << ": something was left behind";
}

struct Cut {
    const char* what;
    uint64_t sectors;  // the image file keeps this many
    int status;
};

class CutRoot : public ::testing::TestWithParam<Cut> {};

// Empty files, so that only the root is read behind the boot sector.
TEST_P(CutRoot, FailsUnlessTheRootEndedBeforeTheCut) {
    TempDir dir;
    const std::string disk = make_diskette(dir, 0);
    truncate_file(disk, GetParam().sectors * uint64_t{SECTOR_BYTES});
    const std::string out = dir.file("out");
    must_run({"mkdir", out});
    expect_outcome(run_qvtboot({"A:", out + "/BOOT.QVT"}, {"QVTBOOT_DRIVE_A=" + disk}), GetParam().status, out,
                   GetParam().what);
}

INSTANTIATE_TEST_SUITE_P(
    Diskettes, CutRoot,
    ::testing::Values(Cut{"cut before its root", ROOT_SECTOR, 5},
                      Cut{"cut after the root's first sector", ROOT_SECTOR + 1, 5},
                      // The label and 25 entries take 26 of the 32 places of two sectors; the end mark follows.
                      Cut{"cut behind the root's end mark", ROOT_SECTOR + 2, 0}));

// Sectors that fail with an I/O error while the rest reads, served by
// tests/support/failing_source.py.
struct BadSectors {
    const char* what;
    const char* sectors;
    int status;
};

void capture_failing(const TempDir& dir, const std::string& disk, const BadSectors& c) {
    const std::string mount = dir.file(std::string("mnt") + c.sectors);
    const std::string out = dir.file(std::string("out") + c.sectors);
    must_run({"mkdir", mount, out});
    ProcessResult served = run_program(
        {"/usr/bin/python3", QVT_SOURCE_DIR "/tests/support/failing_source.py", disk, mount, c.sectors});
    ASSERT_EQ(served.status, 0) << "failing_source.py (is python3-fusepy installed?): " << served.err;
    expect_outcome(run_qvtboot({"A:", out + "/BOOT.QVT"}, {"QVTBOOT_DRIVE_A=" + mount + "/disk.img"}), c.status, out,
                   c.what);
    EXPECT_TRUE(run_tool({"umount", mount})) << c.what;
}

bool can_serve_failing_sources() {
    return geteuid() == 0 && access("/dev/fuse", R_OK | W_OK) == 0;
}

TEST(FailingRootSector, IsAReadFailure) {
    if (!can_serve_failing_sources()) {
        GTEST_SKIP() << "needs root and /dev/fuse for a file system whose sectors fail";
    }
    TempDir dir;
    const std::string disk = make_diskette(dir, 700);
    for (const BadSectors& c : {BadSectors{"the root's first sector fails", "19", 5},
                                BadSectors{"its second sector fails", "20", 5},
                                BadSectors{"sectors behind its end mark fail", "21,32", 0}}) {
        capture_failing(dir, disk, c);
    }
}

// A FAT32 root is a cluster chain: a FAT sector that cannot be read leaves
// its length unknown, which is no shorter root.
TEST(FailingRootSector, InAFat32RootChainIsAReadFailure) {
    if (!can_serve_failing_sources()) {
        GTEST_SKIP() << "needs root and /dev/fuse for a file system whose sectors fail";
    }
    TempDir dir;
    const std::string disk = dir.file("disk.img");
    make_fat_image(disk, 40 * 1024, {"-F", "32", "-s", "1", "-R", "32", "-n", "ROOTFAIL"});
    for (int i = 0; i < FILES; ++i) {  // 16 entries to a cluster: the root takes two
        add_file(disk, "FILE" + std::to_string(i) + ".TXT", "");
    }
    capture_failing(dir, disk, BadSectors{"the FAT sector of the root's chain fails", "32", 5});
}

// With few descriptors the source may open once, for the boot sector, and
// not a second time for its FAT volume: that is a failure to read the root,
// not an empty root. Every limit gives the whole image or no image at all.
TEST(FewDescriptors, GiveTheWholeImageOrAFailure) {
    TempDir dir;
    const std::string disk = make_diskette(dir, 100);
    const std::string reference = dir.file("REF.QVT");
    ASSERT_EQ(run_program({QVTBOOT_BINARY, "A:", reference, "/B"}, {"QVTBOOT_DRIVE_A=" + disk}).status, 0);
    const std::string expected = read_host_file(reference);
    bool some_failed = false;
    bool some_passed = false;
    for (int limit = 3; limit <= 12; ++limit) {
        const std::string out = dir.file("out" + std::to_string(limit));
        must_run({"mkdir", out});
        const ProcessResult r = run_program(
            {"sh", "-c", "ulimit -n " + std::to_string(limit) + " && exec \"$0\" A: \"$1\"", QVTBOOT_BINARY,
             out + "/BOOT.QVT"},
            {"QVTBOOT_DRIVE_A=" + disk});
        const std::string what = "ulimit -n " + std::to_string(limit) + ": status " + std::to_string(r.status);
        if (r.status == 0) {
            some_passed = true;
            EXPECT_TRUE(read_host_file(out + "/BOOT.QVT") == expected) << what << ": the image lacks files";
        } else {
            some_failed = true;
            EXPECT_TRUE(directory_names(out).empty()) << what << ": something was left behind";
        }
    }
    EXPECT_TRUE(some_failed && some_passed) << "the limits tried do not reach both outcomes";
}

}  // namespace
