// The image goes straight to the disk where the file system takes direct
// writes (ext4, tmpfs, FUSE) and through the page cache where it does not
// (ramfs): the same image either way, and every promise kept on the direct
// path too: a write that fails half-way, a disk that fills during the
// writes and ESC while a request is on its way all leave nothing.
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "support/disk_images.h"
#include "support/loop_disk.h"
#include "support/memory_mount.h"
#include "support/qvtboot_run.h"
#include "support/sink_mount.h"
#include "support/terminal.h"

namespace {

constexpr size_t BIG_FILE_BYTES = 1300000;  // more than two of the writer's buffers

class DirectWrites : public ::testing::Test {
protected:
    void SetUp() override {
        disk = dir.file("disk.img");
        make_fat_image(disk, 1440, {"-n", "DIRECT"});
        add_file(disk, "IO.SYS", patterned_bytes(30000, 1));
        add_file(disk, "BIG.DAT", patterned_bytes(BIG_FILE_BYTES, 2));
        reference = dir.file("REFERENCE.QVT");
        ASSERT_EQ(run_qvtboot({"A:", reference}, {"QVTBOOT_DRIVE_A=" + disk}).status, 0);
    }

    QvtbootResult capture(const std::string& image) {
        return run_qvtboot({"A:", image}, {"QVTBOOT_DRIVE_A=" + disk});
    }

    TempDir dir;
    std::string disk;
    std::string reference;  // made on the test directory's own file system
};

TEST_F(DirectWrites, TheSameImageWithAndWithoutDirectWrites) {
    {
        const MemoryMount ramfs(dir, "ramfs");  // refuses O_DIRECT
        if (!ramfs.ready) GTEST_SKIP() << "cannot mount a ramfs here (needs root)";
        const QvtbootResult plain = capture(ramfs.point + "/BOOT.QVT");
        EXPECT_EQ(plain.status, 0) << plain.output;
        EXPECT_TRUE(read_host_file(ramfs.point + "/BOOT.QVT") == read_host_file(reference));
        EXPECT_EQ(directory_names(ramfs.point), std::vector<std::string>{"BOOT.QVT"});
    }

    SinkMount sink(dir, 0);
    ASSERT_TRUE(sink.ready) << "slow_sink_fs.py (is python3-fusepy installed?)";
    const QvtbootResult direct = capture(sink.mount_point + "/BOOT.QVT");
    EXPECT_EQ(direct.status, 0) << direct.output;
    EXPECT_TRUE(read_host_file(sink.backing + "/BOOT.QVT") == read_host_file(reference));
}

TEST_F(DirectWrites, ASizeSetAheadThatStopsPartWayLeavesNoTail) {
    // The file system grows the file by part of what was asked, then finds
    // no room (FAT and exFAT write out every byte a file grows by): the
    // image is still the image, to its last byte and no further.
    SinkMount sink(dir, 0, SINK_TRUNCATE_CUT);
    ASSERT_TRUE(sink.ready) << "slow_sink_fs.py (is python3-fusepy installed?)";
    const QvtbootResult r = capture(sink.mount_point + "/BOOT.QVT");
    EXPECT_EQ(r.status, 0) << r.output;
    EXPECT_TRUE(read_host_file(sink.backing + "/BOOT.QVT") == read_host_file(reference))
        << read_host_file(sink.backing + "/BOOT.QVT").size() << " bytes, not " << read_host_file(reference).size();
}

TEST_F(DirectWrites, AWriteThatFailsHalfWayLeavesNothing) {
    // The first buffer goes through, the second fails in its middle, where
    // the disk takes part of the request and refuses the rest; the bytes
    // after it would go through.
    SinkMount sink(dir, 0, 700000);
    ASSERT_TRUE(sink.ready) << "slow_sink_fs.py (is python3-fusepy installed?)";
    const QvtbootResult r = capture(sink.mount_point + "/BOOT.QVT");
    EXPECT_EQ(r.status, 7) << r.output;
    EXPECT_NE(r.output.find("\nError writing boot file"), std::string::npos) << r.output;
    EXPECT_TRUE(directory_names(sink.backing).empty());
}

TEST_F(DirectWrites, ADiskThatFillsDuringTheWritesLeavesNothing) {
    // ext4 of 2 MiB with room to back every block: the direct writes
    // themselves find it full.
    LoopDisk small(dir, "size=16m", "2M");
    if (!small.ready) GTEST_SKIP() << "this machine cannot mount a loop device here";
    const std::string big = dir.file("big.img");
    make_fat_image(big, 8192);
    add_file(big, "BIG.DAT", patterned_bytes(4 * 1000 * 1000, 3));
    const QvtbootResult r = run_qvtboot({"A:", small.mount_point + "/BOOT.QVT"}, {"QVTBOOT_DRIVE_A=" + big});
    EXPECT_EQ(r.status, 6) << r.output;
    EXPECT_NE(r.output.find("\nOut of disk space"), std::string::npos) << r.output;
    std::vector<std::string> names = directory_names(small.mount_point);
    names.erase(std::remove(names.begin(), names.end(), "lost+found"), names.end());
    EXPECT_TRUE(names.empty()) << names[0];
}

TEST_F(DirectWrites, EscWhileARequestIsOnItsWayStopsAndLeavesNothing) {
    // Every write of the file system takes 100 ms: ESC comes while the
    // first buffer is on its way to the disk.
    SinkMount sink(dir, 100);
    ASSERT_TRUE(sink.ready) << "slow_sink_fs.py (is python3-fusepy installed?)";
    TmuxSession session;
    ASSERT_TRUE(tmux_start(&session, 80, 25, std::string(QVTBOOT_BINARY) + " A: " + sink.mount_point + "/BOOT.QVT",
                           {"QVTBOOT_DRIVE_A=" + disk}));
    bool writing = false;
    for (int wait = 0; wait < 2000 && !writing; ++wait) {
        for (const std::string& name : directory_names(sink.backing)) {
            struct stat status {};
            writing = writing || (stat((sink.backing + "/" + name).c_str(), &status) == 0 && status.st_size > 0);
        }
        usleep(5000);
    }
    ASSERT_TRUE(writing) << "the image was never written";
    tmux_send_keys(session, {"Escape"});
    int status = -1;
    ASSERT_TRUE(tmux_wait_exit(session, &status));
    EXPECT_EQ(status, 255);
    EXPECT_NE(tmux_capture(session).find("Interrupted by ESC"), std::string::npos) << tmux_capture(session);
    EXPECT_TRUE(directory_names(sink.backing).empty());
    tmux_stop(session);
}

}  // namespace
