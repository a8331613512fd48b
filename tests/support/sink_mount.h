// A directory served again through FUSE (tests/support/slow_sink_fs.py):
// a file system that takes direct writes, whose writes wait `delay_ms` each
// and fail where they touch the 64 KiB of a file from `bad` on, or, with
// SINK_DIRECTORY_SYNC_FAILS, whose directories never flush, or, with
// SINK_TRUNCATE_CUT, whose files grow by a truncate only part way before it
// fails with ENOSPC. Needs root
// and python3-fusepy; `ready` says whether it stands.
#pragma once
#include <string>

#include "support/disk_images.h"

constexpr long long SINK_DIRECTORY_SYNC_FAILS = -2;
constexpr long long SINK_TRUNCATE_CUT = -3;

struct SinkMount {
    std::string backing;      // where the files really are
    std::string mount_point;  // the file system
    bool ready = false;

    SinkMount(const TempDir& dir, int delay_ms, long long bad = -1);
    ~SinkMount();
    SinkMount(const SinkMount&) = delete;
    SinkMount& operator=(const SinkMount&) = delete;
};
