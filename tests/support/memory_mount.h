// A file system in memory, mounted on a new directory of a test's own: ramfs,
// which refuses direct writes, or tmpfs. Needs root; `ready` says whether it
// stands. Unmounted when it goes.
#pragma once
#include <string>

#include "support/disk_images.h"

struct MemoryMount {
    std::string point;
    bool ready = false;

    MemoryMount(const TempDir& dir, const char* type);
    ~MemoryMount();
    MemoryMount(const MemoryMount&) = delete;
    MemoryMount& operator=(const MemoryMount&) = delete;
};
