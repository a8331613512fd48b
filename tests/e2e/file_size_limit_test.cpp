// A file size limit (ulimit -f, here prlimit) on the image is a full disk:
// the run says so, ends with status 6 and leaves nothing behind, where the
// limit's signal would otherwise kill it beside its temporary file.
#include <gtest/gtest.h>

#include <string>

#include "support/disk_images.h"
#include "support/qvtboot_run.h"
#include "support/terminal.h"

namespace {

TEST(FileSizeLimit, IsAFullDisk) {
    // Met by the last, ordinary write; and by a request straight to the
    // disk, which the limit would cut to a length no such request may have.
    struct Case {
        uint32_t disk_kib;
        size_t file_bytes;
        const char* limit;
    };
    for (const Case& c : {Case{1440, 300000, "--fsize=100000"}, Case{4096, 3000000, "--fsize=2097252"}}) {
        SCOPED_TRACE(c.limit);
        TempDir dir;
        const std::string disk = dir.file("disk.img");
        make_fat_image(disk, c.disk_kib);
        add_file(disk, "BIG.SYS", patterned_bytes(c.file_bytes, 4));
        int status = -1;
        const std::string output = run_command(
            {"env", "QVTBOOT_DRIVE_A=" + disk, "prlimit", c.limit, QVTBOOT_BINARY, "A:", dir.path + "/OUT.QVT"},
            &status);
        EXPECT_EQ(status, 6) << output;
        EXPECT_NE(output.find("Out of disk space"), std::string::npos) << output;
        EXPECT_EQ(directory_names(dir.path), std::vector<std::string>{"disk.img"});
    }
}

}  // namespace
