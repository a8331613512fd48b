// /R where replacing would do harm or cannot be done: an image path that is
// the source diskette itself (by any name), and a file the user may not
// replace. Either is refused at creation, before the source is read and
// before anything is written or changed.
#include <gtest/gtest.h>

#include <pwd.h>
#include <signal.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <vector>

#include "support/disk_images.h"
#include "support/loop_disk.h"
#include "support/qvtboot_run.h"
#include "support/terminal.h"

namespace {

std::vector<std::string> lines_of(const std::string& log) {
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < log.size()) {
        const size_t end = log.find('\n', start);
        lines.push_back(log.substr(start, end - start));
        if (end == std::string::npos) break;
        start = end + 1;
    }
    return lines;
}

// What a refused /R leaves: "Can't create " and the path under the banner,
// status 3, and not a byte of the source read (no boot sector type shown).
void expect_refused(const QvtbootResult& r, const std::string& given, const std::string& what) {
    EXPECT_EQ(r.status, 3) << what << "\n" << r.output;
    const std::vector<std::string> lines = lines_of(r.output);
    ASSERT_FALSE(lines.empty()) << what;
    EXPECT_EQ(lines.back(), "Can't create " + given) << what;
    EXPECT_EQ(r.output.find("Boot sector type"), std::string::npos) << what;
}

struct SourceName {
    const char* what;
    const char* drive_variable;  // the source's drive
    const char* image_name;      // how the image path names the source, in dir
};

class ReplaceOntoTheSource : public ::testing::TestWithParam<SourceName> {};

TEST_P(ReplaceOntoTheSource, IsRefusedAndTheSourceStaysAsItWas) {
    const SourceName& c = GetParam();
    TempDir dir;
    const std::string disk = dir.file("src.img");
    make_fat_image(disk, 1440);
    add_file(disk, "HELLO.TXT", patterned_bytes(3000, 5));
    // Read-only, so that an attribute change made for /R would show.
    ASSERT_EQ(chmod(disk.c_str(), 0444), 0);
    ASSERT_EQ(symlink(disk.c_str(), dir.file("link.img").c_str()), 0);
    ASSERT_EQ(link(disk.c_str(), dir.file("hard.img").c_str()), 0);
    const std::string before = read_host_file(disk);

    const std::string given = dir.path + "/" + c.image_name;
    const QvtbootResult r =
        run_qvtboot({"A:", given, "/R"}, {std::string(c.drive_variable) + "=" + disk});
    expect_refused(r, given, c.what);
    EXPECT_TRUE(read_host_file(disk) == before) << c.what << ": the source changed";
    struct stat status {};
    ASSERT_EQ(stat(disk.c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 07777, 0444u) << c.what;
    EXPECT_EQ(directory_names(dir.path).size(), 3u) << c.what << ": a file was left";
}

INSTANTIATE_TEST_SUITE_P(
    Names, ReplaceOntoTheSource,
    ::testing::Values(SourceName{"its own name", "QVTBOOT_DRIVE_A", "src.img"},
                      SourceName{"upper case", "QVTBOOT_DRIVE_A", "SRC.IMG"},
                      SourceName{"a symbolic link", "QVTBOOT_DRIVE_A", "LINK.IMG"},
                      SourceName{"a hard link", "QVTBOOT_DRIVE_A", "HARD.IMG"},
                      // Any source drive the environment names is only ever read.
                      SourceName{"another drive's source", "QVTBOOT_DRIVE_B", "SRC.IMG"}));

// In a sticky directory (mode 1777) only a file's owner, the directory's
// owner or a privileged user may rename over a file: a /R that cannot
// replace the file is "Can't create" at creation, not a write error after
// the whole source was read.
struct StickyCase {
    const char* what;
    bool run_unprivileged;
    bool image_owned_by_nobody;
    int status;
};

class ReplaceInStickyDirectory : public ::testing::TestWithParam<StickyCase> {};

TEST_P(ReplaceInStickyDirectory, FailsOnlyWhereTheRenameWould) {
    const StickyCase& c = GetParam();
    const passwd* nobody = getpwnam("nobody");
    if (nobody == nullptr || geteuid() != 0) {
        GTEST_SKIP() << "needs root and a user nobody";
    }
    TempDir dir;
    ASSERT_EQ(chmod(dir.path.c_str(), 0755), 0);
    const std::string disk = dir.file("disk.img");
    make_fat_image(disk, 1440);
    add_file(disk, "HELLO.TXT", patterned_bytes(3000, 5));
    ASSERT_EQ(chmod(disk.c_str(), 0644), 0);
    const std::string shared = dir.file("shared");
    ASSERT_EQ(mkdir(shared.c_str(), 0755), 0);
    ASSERT_EQ(chmod(shared.c_str(), 01777), 0);
    const std::string image = shared + "/OUT.QVT";
    write_host_file(image, "an older image");
    ASSERT_EQ(chmod(image.c_str(), 0644), 0);
    if (c.image_owned_by_nobody) {
        ASSERT_EQ(chown(image.c_str(), nobody->pw_uid, nobody->pw_gid), 0);
    }

    std::vector<std::string> argv{"env", "QVTBOOT_DRIVE_A=" + disk};
    if (c.run_unprivileged) {
        argv.insert(argv.end(), {"setpriv", "--reuid=nobody", "--regid=nogroup", "--clear-groups"});
    }
    argv.insert(argv.end(), {QVTBOOT_BINARY, "A:", image, "/R"});
    QvtbootResult r;
    r.output = run_command(argv, &r.status);
    if (c.status == 3) {
        expect_refused(r, image, c.what);
        EXPECT_EQ(read_host_file(image), "an older image") << c.what;
    } else {
        EXPECT_EQ(r.status, c.status) << c.what << "\n" << r.output;
        EXPECT_EQ(read_host_file(image).size(), 513u + 32 + 3000) << c.what;
    }
    EXPECT_EQ(directory_names(shared), std::vector<std::string>{"OUT.QVT"}) << c.what;
}

INSTANTIATE_TEST_SUITE_P(
    Owners, ReplaceInStickyDirectory,
    ::testing::Values(StickyCase{"another user's image", true, false, 3},
                      StickyCase{"the user's own image", true, true, 0},
                      StickyCase{"a privileged user", false, true, 0}));

// An image file or a directory that the inode flags keep as it is
// (chattr +i, +a): no rename may replace the file, or take a name into or
// out of the directory. /R onto such a file, and any image into such a
// directory, is "Can't create" at creation, before the source is read, and
// leaves no temporary file that could not be removed again.
struct FlagCase {
    const char* what;
    const char* file_flag;       // "" for none
    const char* directory_flag;  // "" for none
    bool existing;               // an older image is at the path
    bool replace;
};

// Takes the flags off again whatever the test did, so that the files can go.
struct FlagsTakenOff {
    std::vector<std::string> paths;
    ~FlagsTakenOff() {
        for (const std::string& path : paths) run_tool({"chattr", "-i", "-a", path});
    }
};

class ReplaceUnderInodeFlags : public ::testing::TestWithParam<FlagCase> {};

TEST_P(ReplaceUnderInodeFlags, IsRefusedBeforeTheSourceIsRead) {
    const FlagCase& c = GetParam();
    if (geteuid() != 0) {
        GTEST_SKIP() << "chattr +i and +a need root (CAP_LINUX_IMMUTABLE)";
    }
    TempDir dir;
    const std::string disk = dir.file("disk.img");
    make_fat_image(disk, 1440);
    add_file(disk, "HELLO.TXT", patterned_bytes(3000, 5));

    // The test's own directory if its file system takes the flags, else an
    // ext4 of the test's own.
    std::string images = dir.file("images");
    ASSERT_EQ(mkdir(images.c_str(), 0755), 0);
    FlagsTakenOff taken_off;
    taken_off.paths.push_back(images);
    std::string why;
    std::unique_ptr<LoopDisk> ext4;
    if (!run_tool({"chattr", "+a", images}, nullptr, &why) || !run_tool({"chattr", "-a", images})) {
        ext4 = std::make_unique<LoopDisk>(dir, "size=8m", "8M");
        if (!ext4->ready) {
            GTEST_SKIP() << "neither " << dir.path << " (" << why << ") nor a loop-mounted ext4 takes chattr here";
        }
        images = ext4->mount_point + "/images";
        ASSERT_EQ(mkdir(images.c_str(), 0755), 0);
        taken_off.paths.push_back(images);
    }
    const std::string image = images + "/OUT.QVT";
    if (c.existing) {
        write_host_file(image, "an older image");
        taken_off.paths.push_back(image);
    }
    if (c.file_flag[0] != '\0') {
        ASSERT_TRUE(run_tool({"chattr", c.file_flag, image})) << c.what;
    }
    if (c.directory_flag[0] != '\0') {
        ASSERT_TRUE(run_tool({"chattr", c.directory_flag, images})) << c.what;
    }
    const std::vector<std::string> before = directory_names(images);

    std::vector<std::string> arguments{"A:", image};
    if (c.replace) arguments.push_back("/R");
    const QvtbootResult r = run_qvtboot(arguments, {"QVTBOOT_DRIVE_A=" + disk});
    expect_refused(r, image, c.what);
    EXPECT_EQ(directory_names(images), before) << c.what << ": a file was left or taken away";
    if (c.existing) {
        EXPECT_EQ(read_host_file(image), "an older image") << c.what;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Flags, ReplaceUnderInodeFlags,
    ::testing::Values(FlagCase{"an immutable image", "+i", "", true, true},
                      FlagCase{"an append-only image", "+a", "", true, true},
                      FlagCase{"/R in an immutable directory", "", "+i", true, true},
                      FlagCase{"/R in an append-only directory", "", "+a", true, true},
                      FlagCase{"a new image in an immutable directory", "", "+i", false, false},
                      FlagCase{"a new image in an append-only directory", "", "+a", false, false}));

// A file that takes the image's name while the run goes on: without /R it
// is kept, and the message stands on its own row under the progress line,
// as every stop message does. The run is held (SIGSTOP) while its temporary
// file exists, the name is taken, and the run goes on.
TEST(NameTakenDuringTheRun, IsReportedOnItsOwnRow) {
    TempDir dir;
    const std::string disk = dir.file("disk.img");
    make_fat_image(disk, 163840);
    add_file(disk, "BIG1.BIN", patterned_bytes(50 * 1000 * 1000, 1));
    add_file(disk, "BIG2.BIN", patterned_bytes(50 * 1000 * 1000, 2));
    const std::string out = dir.file("out");
    ASSERT_EQ(mkdir(out.c_str(), 0755), 0);
    const std::string image = out + "/OUT.QVT";

    bool caught = false;
    for (int attempt = 0; attempt < 5 && !caught; ++attempt) {
        unlink(image.c_str());
        TmuxSession session;
        ASSERT_TRUE(tmux_start(&session, 80, 25,
                               "clear; exec env QVTBOOT_DRIVE_A=" + disk + " " + QVTBOOT_BINARY + " A: " + image));
        const pid_t pid = static_cast<pid_t>(
            std::stol("0" + run_command({"tmux", "-L", session.socket, "display-message", "-p", "#{pane_pid}"})));
        bool held = false;
        for (int i = 0; i < 20000 && !held; ++i) {
            for (const std::string& name : directory_names(out)) {
                if (name.rfind(".OUT.QVT.", 0) == 0 && pid > 0 && kill(pid, SIGSTOP) == 0) {
                    held = true;
                    break;
                }
            }
            if (!held) {
                const timespec pause{0, 1000 * 1000};
                nanosleep(&pause, nullptr);
            }
        }
        // Still writing its temporary file when held: the commit is to come.
        std::vector<std::string> names = directory_names(out);
        caught = held && names.size() == 1 && names[0].rfind(".OUT.QVT.", 0) == 0;
        if (caught) {
            write_host_file(image, "taken");
        }
        if (pid > 0) kill(pid, SIGCONT);
        int status = -1;
        ASSERT_TRUE(tmux_wait_exit(session, &status));
        if (!caught) {
            tmux_stop(session);
            continue;
        }
        EXPECT_EQ(status, 3);
        EXPECT_EQ(read_host_file(image), "taken");
        EXPECT_EQ(directory_names(out), std::vector<std::string>{"OUT.QVT"});
        const std::vector<std::string> rows = lines_of(tmux_capture(session));
        tmux_stop(session);
        ASSERT_GE(rows.size(), 9u);
        EXPECT_EQ(rows[6], "Boot sector type: Standard");
        EXPECT_EQ(rows[7], "A:\\BIG2.BIN");
        EXPECT_EQ(rows[8], image + " already exists (use /R to overwrite)");
    }
    EXPECT_TRUE(caught) << "the run always ended before it could be held";
}

}  // namespace
