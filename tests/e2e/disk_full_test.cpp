// A disk that fills only when the image is flushed: every write succeeds
// (the file system has room on paper), then fsync fails with ENOSPC. A real
// stack shows it: ext4 on a loop device whose sparse backing file lives on a
// small tmpfs, so the writeback, not the write, runs out of room.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "support/disk_images.h"
#include "support/loop_disk.h"
#include "support/qvtboot_run.h"

namespace {

constexpr const char* TMPFS_OPTIONS = "size=16m";  // what the loop device can really store
constexpr const char* FILE_SYSTEM_SIZE = "64M";    // what ext4 believes it has
constexpr size_t IMAGE_FILE_BYTES = 24 * 1000 * 1000;

TEST(DiskFullAtFlush, IsOutOfDiskSpace) {
    TempDir dir;
    const std::string disk = dir.file("disk.img");
    make_fat_image(disk, 32768);
    add_file(disk, "BIG.SYS", patterned_bytes(IMAGE_FILE_BYTES, 6));
    for (const bool replace : {false, true}) {
        LoopDisk short_disk(dir, TMPFS_OPTIONS, FILE_SYSTEM_SIZE);
        if (!short_disk.ready) {
            GTEST_SKIP() << "this machine cannot mount a loop device here";
        }
        const std::string image = short_disk.mount_point + "/OUT.QVT";
        if (replace) {
            write_host_file(image, "old image");
        }
        std::vector<std::string> arguments{"A:", image};
        if (replace) {
            arguments.push_back("/R");
        }
        const QvtbootResult r = run_qvtboot(arguments, {"QVTBOOT_DRIVE_A=" + disk});
        EXPECT_EQ(r.status, 6) << r.output;
        EXPECT_NE(r.output.find("\nOut of disk space"), std::string::npos) << r.output;
        // No image, old or new, and no temporary file: the replace policy.
        std::vector<std::string> names = directory_names(short_disk.mount_point);
        names.erase(std::remove(names.begin(), names.end(), "lost+found"), names.end());
        EXPECT_EQ(names, std::vector<std::string>{}) << (replace ? "/R" : "");
    }
}

}  // namespace
