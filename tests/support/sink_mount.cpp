/*
 * Keeps a FUSE mount up for the lifetime of one object: the constructor makes both directories and
 * starts the Python file system, and the destructor unmounts only what came up.
 */
#include "support/sink_mount.h"

#include <vector>

SinkMount::SinkMount(const TempDir& dir, int delay_ms, long long bad)
    : backing(dir.file("backing")), mount_point(dir.file("sink")) {
    must_run({"mkdir", backing, mount_point});
    std::vector<std::string> command{"/usr/bin/python3", QVT_SOURCE_DIR "/tests/support/slow_sink_fs.py", backing,
                                     mount_point, std::to_string(delay_ms)};
    // From 0 up, bad is passed as a number; -2 and -3 become a word instead, and the default -1
    // adds no argument.
    if (bad >= 0) command.push_back(std::to_string(bad));
    if (bad == SINK_DIRECTORY_SYNC_FAILS) command.push_back("directory");
    if (bad == SINK_TRUNCATE_CUT) command.push_back("truncate");
    ready = run_tool(command);
}

SinkMount::~SinkMount() {
    if (ready) run_tool({"umount", mount_point});
}
