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
    TempDir dir;
    const std::string disk = dir.file("disk.img");
    make_fat_image(disk, 1440);
    add_file(disk, "BIG.SYS", patterned_bytes(300000, 4));
    int status = -1;
    const std::string output =
        run_command({"env", "QVTBOOT_DRIVE_A=" + disk, "prlimit", "--fsize=100000", QVTBOOT_BINARY, "A:",
                     dir.path + "/OUT.QVT"},
                    &status);
    EXPECT_EQ(status, 6) << output;
    EXPECT_NE(output.find("Out of disk space"), std::string::npos) << output;
    EXPECT_EQ(directory_names(dir.path), std::vector<std::string>{"disk.img"});
}

}  // namespace
