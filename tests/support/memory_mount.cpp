/*
 * Creates the directory, then mounts on it; only if both succeed does the destructor detach it,
 * even with files still open.
 */
#include "support/memory_mount.h"

#include <sys/mount.h>
#include <sys/stat.h>

MemoryMount::MemoryMount(const TempDir& dir, const char* type) : point(dir.file(type)) {
    ready = mkdir(point.c_str(), 0755) == 0 && mount("qvt-memory", point.c_str(), type, 0, nullptr) == 0;
}

MemoryMount::~MemoryMount() {
    if (ready) umount2(point.c_str(), MNT_DETACH);
}
