// A disk that fills only when the image is flushed: every write succeeds
// (the file system has room on paper), then fsync fails with ENOSPC. A real
// stack shows it: ext4 without a journal on a loop device whose sparse
// backing file lives on a small tmpfs, so the writeback, not the write,
// runs out of room.
#include <gtest/gtest.h>

#include <sys/mount.h>
#include <sys/stat.h>

#include <algorithm>
#include <string>
#include <vector>

#include "support/disk_images.h"
#include "support/qvtboot_run.h"

namespace {

constexpr const char* TMPFS_OPTIONS = "size=16m";  // what the loop device can really store
constexpr const char* FILE_SYSTEM_SIZE = "64M";    // what ext4 believes it has
constexpr size_t IMAGE_FILE_BYTES = 24 * 1000 * 1000;

// The stack, taken down again in reverse order whatever the test did.
struct ShortDisk {
    std::string backing_mount;
    std::string loop_device;
    std::string mount_point;
    bool ready = false;

    explicit ShortDisk(const TempDir& dir) {
        backing_mount = dir.file("backing");
        mount_point = dir.file("short");
        mkdir(backing_mount.c_str(), 0755);
        mkdir(mount_point.c_str(), 0755);
        if (mount("tmpfs", backing_mount.c_str(), "tmpfs", 0, TMPFS_OPTIONS) != 0) return;
        const std::string backing = backing_mount + "/disk";
        if (!run_tool({"truncate", "-s", FILE_SYSTEM_SIZE, backing})) return;
        std::string device;
        if (!run_tool({"losetup", "-f", "--show", backing}, &device)) return;
        while (!device.empty() && device.back() == '\n') device.pop_back();
        loop_device = device;
        if (!run_tool({"mkfs.ext4", "-q", "-O", "^has_journal", "-E", "lazy_itable_init=0,nodiscard",
                       loop_device})) {
            return;
        }
        if (mount(loop_device.c_str(), mount_point.c_str(), "ext4", 0, nullptr) != 0) return;
        ready = true;
    }
    ~ShortDisk() {
        if (ready) umount2(mount_point.c_str(), 0);
        if (!loop_device.empty()) run_tool({"losetup", "-d", loop_device});
        umount2(backing_mount.c_str(), MNT_DETACH);
    }
};

TEST(DiskFullAtFlush, IsOutOfDiskSpace) {
    TempDir dir;
    const std::string disk = dir.file("disk.img");
    make_fat_image(disk, 32768);
    add_file(disk, "BIG.SYS", patterned_bytes(IMAGE_FILE_BYTES, 6));
    for (const bool replace : {false, true}) {
        ShortDisk short_disk(dir);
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
