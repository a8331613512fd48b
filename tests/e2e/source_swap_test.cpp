// A source replaced while the run goes on (another diskette image renamed
// over its path): every read of the run comes from the one source it opened,
// so the image is the first diskette's alone, boot sector and files. The run
// is held at an exact moment (ptrace) for the swap.
#include <gtest/gtest.h>

#include <stdio.h>
#include <sys/syscall.h>

#include <string>

#include "support/disk_images.h"
#include "support/qvtboot_run.h"
#include "support/traced_run.h"

namespace {

constexpr const char* TEMP_PART = "/.OUT.QVT.";  // the image's temporary file

struct Moment {
    const char* what;
    long call;
    bool on_image;  // the call is on the image, not on the source
    int count;
};

std::string names_of(const ImageContents& image) {
    std::string names;
    for (const CapturedFile& entry : image.entries) names += "'" + entry.name + "' ";
    return names;
}

class SourceSwappedDuringTheRun : public ::testing::TestWithParam<Moment> {};

TEST_P(SourceSwappedDuringTheRun, LeavesTheFirstDisketteAlone) {
    const Moment& m = GetParam();
    TempDir dir;
    // Two diskettes that differ in boot sector, directory and file bytes.
    // The first holds more than the staging buffer, so that the image is
    // written while the source is still being read.
    const std::string first = dir.file("first.img");
    make_fat_image(first, 1440, {"-i", "11111111", "-n", "FIRST"});
    add_file(first, "IO.SYS", patterned_bytes(40000, 1));
    add_file(first, "BIG.DAT", patterned_bytes(900000, 2));
    add_file(first, "LAST.TXT", patterned_bytes(3000, 3));
    const std::string second = dir.file("second.img");
    make_fat_image(second, 1440, {"-i", "22222222", "-n", "SECOND"});
    add_file(second, "OTHER.SYS", patterned_bytes(70000, 4));
    add_file(second, "MORE.DAT", patterned_bytes(500000, 5));

    const std::string drive = dir.file("drive.img");
    const std::string reference = dir.file("REFERENCE.QVT");
    ASSERT_EQ(run_qvtboot({"A:", reference, "/B"}, {"QVTBOOT_DRIVE_A=" + first}).status, 0);

    ASSERT_EQ(link(first.c_str(), drive.c_str()), 0);
    const std::string image = dir.file("OUT.QVT");
    TracedRun run;
    ASSERT_TRUE(traced_start(&run, {"A:", image, "/B"}, {"QVTBOOT_DRIVE_A=" + drive}, dir.file("log")));
    ASSERT_TRUE(traced_run_until(&run, m.call, m.on_image ? TEMP_PART : drive, m.count))
        << m.what << ": the run ended before that moment";
    ASSERT_EQ(rename(second.c_str(), drive.c_str()), 0);
    const int status = traced_finish(&run);

    EXPECT_EQ(status, 0) << m.what << "\n" << read_host_file(dir.file("log"));
    EXPECT_TRUE(read_host_file(image) == read_host_file(reference))
        << m.what << ": the image is not the first diskette's; it holds "
        << (read_image(image).sector == read_image(reference).sector ? "its" : "another") << " boot sector and "
        << names_of(read_image(image)) << "instead of " << names_of(read_image(reference));
}

INSTANTIATE_TEST_SUITE_P(
    Moments, SourceSwappedDuringTheRun,
    ::testing::Values(Moment{"after the boot sector, before the directory search", SYS_pread64, false, 1},
                      Moment{"after the source's second read", SYS_pread64, false, 2},
                      Moment{"in the directory and FAT reads", SYS_pread64, false, 4},
                      Moment{"while the image is written, files still to read", SYS_pwrite64, true, 1}));

}  // namespace
