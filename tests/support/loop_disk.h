// A real ext4 file system of its own for a test: ext4 without a journal on a
// loop device whose sparse backing file lives on a tmpfs. The tmpfs may be
// smaller than ext4 believes, so that writeback, not the write, runs out of
// room; and the file system takes the inode flags (chattr) wherever the
// test's own directory does not. Needs root; `ready` says whether it stands.
#pragma once
#include <string>

#include "support/disk_images.h"

struct LoopDisk {
    std::string backing_mount;
    std::string loop_device;
    std::string mount_point;  // the ext4 file system, once ready
    bool ready = false;

    // tmpfs_options such as "size=16m"; file_system_size as truncate takes it, "64M".
    LoopDisk(const TempDir& dir, const std::string& tmpfs_options, const std::string& file_system_size);
    // Taken down again in reverse order, whatever the test did.
    ~LoopDisk();
    LoopDisk(const LoopDisk&) = delete;
    LoopDisk& operator=(const LoopDisk&) = delete;
};
