// qvtimage create writes its image straight to the disk where the file
// system takes direct writes (FUSE here) and through the page cache where it
// does not (ramfs); extract writes through the page cache everywhere. The
// same files either way, and a bad patch met half-way leaves nothing, nor
// does a directory that cannot make the new name last.
#include <sys/mount.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "qvtimage/tool_run.h"
#include "support/disk_images.h"
#include "support/memory_mount.h"
#include "support/qvtboot_run.h"
#include "support/sink_mount.h"

namespace {

constexpr size_t BIG_FILE_BYTES = 1300000;  // more than two of the writer's buffers

class DirectWrites : public ::testing::Test {
protected:
    void SetUp() override {
        const std::string diskette = dir.file("disk.img");
        make_fat_image(diskette, 1440, {"-n", "DIRECT"});
        big = patterned_bytes(BIG_FILE_BYTES, 4);
        add_file(diskette, "BIG.DAT", big);
        add_file(diskette, "SMALL.TXT", patterned_bytes(3000, 5));
        image = dir.file("BOOT.QVT");
        capture(diskette, image);
        files = dir.file("files");
        ASSERT_EQ(qvtimage({"extract", image, files}).status, 0);
    }

    // Extract and create into `place`: the files and the image as on the
    // test directory's own file system, seen through `seen`.
    void round_trip(const std::string& place, const std::string& seen) {
        const ToolResult extracted = qvtimage({"extract", image, place + "/files"});
        EXPECT_EQ(extracted.status, 0) << extracted.err;
        EXPECT_TRUE(read_host_file(seen + "/files/BIG.DAT") == big);
        const ToolResult created = qvtimage({"create", files, place + "/COPY.QVT"});
        EXPECT_EQ(created.status, 0) << created.err;
        EXPECT_TRUE(read_host_file(seen + "/COPY.QVT") == read_host_file(image));
    }

    TempDir dir;
    std::string big;
    std::string image;
    std::string files;  // extracted on the test directory's own file system
};

TEST_F(DirectWrites, TheSameFilesWithAndWithoutDirectWrites) {
    {
        const MemoryMount ramfs(dir, "ramfs");
        if (!ramfs.ready) GTEST_SKIP() << "cannot mount a ramfs here (needs root)";
        SCOPED_TRACE("ramfs: no direct writes");
        round_trip(ramfs.point, ramfs.point);
    }
    SinkMount sink(dir, 0);
    ASSERT_TRUE(sink.ready) << "slow_sink_fs.py (is python3-fusepy installed?)";
    SCOPED_TRACE("FUSE: direct writes");
    round_trip(sink.mount_point, sink.backing);
}

TEST_F(DirectWrites, ABadPatchMetHalfWayLeavesNothing) {
    SinkMount sink(dir, 0, 700000);
    ASSERT_TRUE(sink.ready) << "slow_sink_fs.py (is python3-fusepy installed?)";
    const ToolResult created = qvtimage({"create", files, sink.mount_point + "/COPY.QVT"});
    EXPECT_NE(created.status, 0);
    EXPECT_TRUE(contains(created.err, "Input/output error")) << created.err;
    const ToolResult extracted = qvtimage({"extract", image, sink.mount_point + "/files"});
    EXPECT_NE(extracted.status, 0);
    EXPECT_TRUE(contains(extracted.err, "Input/output error")) << extracted.err;
    EXPECT_TRUE(directory_names(sink.backing).empty());
}

TEST_F(DirectWrites, ANameThatCannotBeMadeToLastIsAFailureAndLeavesNothing) {
    SinkMount sink(dir, 0, SINK_DIRECTORY_SYNC_FAILS);
    ASSERT_TRUE(sink.ready) << "slow_sink_fs.py (is python3-fusepy installed?)";
    const std::vector<std::vector<std::string>> commands{
        {"create", files, sink.mount_point + "/COPY.QVT"},
        {"restore", image, sink.mount_point + "/FLOPPY.IMG"},
    };
    for (const std::vector<std::string>& command : commands) {
        SCOPED_TRACE(command[0]);
        const ToolResult result = qvtimage(command);
        EXPECT_EQ(result.status, 2);
        EXPECT_TRUE(contains(result.err, "Input/output error")) << result.err;
        EXPECT_TRUE(directory_names(sink.backing).empty());
    }
}

}  // namespace
