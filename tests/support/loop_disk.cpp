/*
 * Stacks a tmpfs, a sparse file, a loop device and an ext4 mount, each step needing the one
 * before. A failing step returns early with ready still false, and the destructor undoes what was
 * reached. The TempDir must outlive this object, since both mount points lie in it.
 */
#include "support/loop_disk.h"

#include <sys/mount.h>
#include <sys/stat.h>

LoopDisk::LoopDisk(const TempDir& dir, const std::string& tmpfs_options, const std::string& file_system_size) {
    backing_mount = dir.file("backing");
    mount_point = dir.file("ext4");
    mkdir(backing_mount.c_str(), 0755);
    mkdir(mount_point.c_str(), 0755);
    if (mount("tmpfs", backing_mount.c_str(), "tmpfs", 0, tmpfs_options.c_str()) != 0) return;
    const std::string backing = backing_mount + "/disk";
    if (!run_tool({"truncate", "-s", file_system_size, backing})) return;
    std::string device;
    if (!run_tool({"losetup", "-f", "--show", backing}, &device)) return;
    while (!device.empty() && device.back() == '\n') device.pop_back();
    // Stored before mkfs runs, so the destructor detaches the device even if formatting fails.
    loop_device = device;
    if (!run_tool({"mkfs.ext4", "-q", "-O", "^has_journal", "-E", "lazy_itable_init=0,nodiscard", loop_device})) {
        return;
    }
    if (mount(loop_device.c_str(), mount_point.c_str(), "ext4", 0, nullptr) != 0) return;
    ready = true;
}

LoopDisk::~LoopDisk() {
    if (ready) umount2(mount_point.c_str(), 0);
    if (!loop_device.empty()) run_tool({"losetup", "-d", loop_device});
    umount2(backing_mount.c_str(), MNT_DETACH);
}
