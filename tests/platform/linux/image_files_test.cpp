// Image files on the host: the image path never holds a partial image, an
// existing file is replaced only with /R, a failed /R run leaves no image,
// and full disks and write errors come back as the statuses the image
// writer expects. Real directories throughout; a small tmpfs for the full
// and the read-only file system.
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "host/file_writer.h"
#include "platform/files.h"
#include "platform/hosted/image_file_steps.h"
#include "platform/linux/child_process.h"
#include "platform/linux/image_files.h"
#include "platform/linux/path_lookup.h"
#include "platform/hosted/source_files.h"

namespace {

// Exercises the DOS-style file calls on real files, with a new directory under /tmp for each test.
// An image passes through create, writes of at most this many bytes, commit and close. Commit is
// the step that puts it at its path, and a close without it discards the data. Tests leave this
// sequence at different points, then compare the returned status and the names left in the
// directory. The helpers use the system calls directly, so what they set up and observe does not
// depend on the calls under test.
constexpr uint16_t PIECE = 65535;

// A file that cannot be opened yields a marker text instead of an empty string, so a missing image
// is not mistaken for an empty one.
std::string read_all(const std::string& path) {
    std::string data;
    const int fd = open(path.c_str(), O_RDONLY);
    if (fd < 0) return "<missing>";
    char chunk[65536];
    ssize_t n;
    while ((n = read(fd, chunk, sizeof chunk)) > 0) data.append(chunk, static_cast<size_t>(n));
    close(fd);
    return data;
}

// Returns void because the ASSERT macros leave the function with a plain return. A failure here
// ends this helper, not the test that called it.
void write_all(const std::string& path, const std::string& data) {
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0) << path;
    ASSERT_EQ(write(fd, data.data(), data.size()), static_cast<ssize_t>(data.size()));
    close(fd);
}

bool exists(const std::string& path) {
    struct stat status {};
    // lstat does not follow a link, so a link whose target is missing still counts as an existing
    // name.
    return lstat(path.c_str(), &status) == 0;
}

// Every name in the directory, hidden ones included, sorted.
std::vector<std::string> names_in(const std::string& directory) {
    std::vector<std::string> names;
    DIR* dir = opendir(directory.c_str());
    if (dir == nullptr) return names;
    while (const dirent* entry = readdir(dir)) {
        const std::string name = entry->d_name;
        if (name != "." && name != "..") names.push_back(name);
    }
    closedir(dir);
    // readdir gives no fixed order. The sort compares bytes, so upper case comes first: "FOLDER"
    // stands before "boot.qvt" in the expected lists.
    std::sort(names.begin(), names.end());
    return names;
}

std::string pattern(size_t size, unsigned seed) {
    std::string data(size, '\0');
    // The bytes repeat after 2,048 positions. A full piece is 65,535 bytes, one short of 32
    // repeats, so neighbouring pieces start at different points of the pattern and a swapped or
    // repeated piece shows in a comparison.
    for (size_t i = 0; i < size; ++i) data[i] = static_cast<char>((i * 131 + seed) >> 3);
    return data;
}

// Writes data in pieces of at most 65,535 bytes, as the image writer does.
void write_pieces(FileHandle handle, const std::string& data) {
    // The last piece takes what is left: 3 * 65535 + 1000 bytes go out as three full pieces and
    // one of 1000. Empty data makes no call at all.
    for (size_t at = 0; at < data.size(); at += PIECE) {
        const auto k = static_cast<uint16_t>(std::min<size_t>(PIECE, data.size() - at));
        uint16_t done = 0;
        ASSERT_EQ(dos_write(handle, data.data() + at, k, &done), DOS_OK);
        // The status alone is not enough, because a full disk also returns DOS_OK and shows itself
        // only in a smaller count.
        ASSERT_EQ(done, k);
    }
}

// Gives each test its own directory and a known umask, and removes both afterwards together with a
// tmpfs if the test mounted one.
class ImageFiles : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp writes the chosen name over the X characters, so this must be a writable array
        // and not a pointer to a literal.
        char templ[] = "/tmp/qvt-files-XXXXXX";
        ASSERT_NE(mkdtemp(templ), nullptr);
        dir = templ;
        // A fixed umask makes the permission checks independent of the caller's: 0666 under 022
        // gives 0644.
        previous_umask = umask(022);
    }
    void TearDown() override {
        umask(previous_umask);
        // The unmount has to come before the removal, since rm cannot remove a directory that is
        // still a mount point. The detach flag lets it succeed even while something in the mount
        // is in use.
        if (!mount_point.empty()) {
            umount2(mount_point.c_str(), MNT_DETACH);
        }
        const std::string command = "rm -rf '" + dir + "'";
        ASSERT_EQ(system(command.c_str()), 0);
    }
    std::string at(const std::string& name) const { return dir + "/" + name; }

    // A small tmpfs under the test directory; false when this machine lets
    // the test mount nothing.
    bool mount_tmpfs(const char* options) {
        mount_point = at("mnt");
        mkdir(mount_point.c_str(), 0755);
        if (mount("tmpfs", mount_point.c_str(), "tmpfs", 0, options) != 0) {
            // Cleared on failure because TearDown takes a non-empty name to mean that there is
            // something to unmount.
            mount_point.clear();
            return false;
        }
        return true;
    }

    std::string dir;
    // Empty while nothing is mounted.
    std::string mount_point;
    mode_t previous_umask = 0;
};

TEST_F(ImageFiles, ImageReachesItsPathOnlyAtCommit) {
    const std::string path = at("BOOT.QVT");
    const std::string data = pattern(3 * PIECE + 1000, 7);
    FileHandle handle = 0;
    ASSERT_EQ(dos_create_new(path.c_str(), ATTRIBUTE_ARCHIVE, &handle), DOS_OK);
    write_pieces(handle, data);
    // Starts at a value the call should not return, so the 0 checked below must have been stored
    // by the call.
    uint16_t done = 99;
    EXPECT_EQ(dos_write(handle, data.data(), 0, &done), DOS_OK);  // a piece of 0 bytes
    EXPECT_EQ(done, 0);

    // Until the commit only a hidden temporary file exists, in the same directory.
    EXPECT_FALSE(exists(path));
    const std::vector<std::string> during = names_in(dir);
    ASSERT_EQ(during.size(), 1u);
    // rfind with position 0 looks only at the start, so this tests for the prefix and leaves the
    // rest of the temporary name open.
    EXPECT_EQ(during[0].rfind(".BOOT.QVT.", 0), 0u) << during[0];

    ASSERT_EQ(dos_commit(handle), DOS_OK);
    ASSERT_EQ(dos_close(handle), DOS_OK);
    EXPECT_EQ(names_in(dir), std::vector<std::string>{"BOOT.QVT"});
    // Compared inside EXPECT_TRUE so that a mismatch does not print two strings of 197,605 bytes.
    EXPECT_TRUE(read_all(path) == data);
    struct stat status {};
    ASSERT_EQ(stat(path.c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0644u);  // 0666 under the umask, like any new file

    // After a commit the image is ours to delete.
    EXPECT_EQ(dos_delete(path.c_str()), DOS_OK);
    EXPECT_TRUE(names_in(dir).empty());
}

TEST_F(ImageFiles, EveryStopBeforeCommitLeavesNothing) {
    const std::string path = at("BOOT.QVT");
    const std::string data = pattern(100000, 1);

    // A close without commit: the way of every fatal stop.
    FileHandle handle = 0;
    ASSERT_EQ(dos_create_new(path.c_str(), ATTRIBUTE_ARCHIVE, &handle), DOS_OK);
    write_pieces(handle, data);
    EXPECT_EQ(dos_close(handle), DOS_OK);
    // The image never reached its path, so the delete that follows a fatal stop finds no file, and
    // that is the expected answer.
    EXPECT_EQ(dos_delete(path.c_str()), DOS_ERROR_FILE_NOT_FOUND);
    EXPECT_TRUE(names_in(dir).empty());

    // The signal path: the temporary file goes while the handle is still open.
    ASSERT_EQ(dos_create_new(path.c_str(), ATTRIBUTE_ARCHIVE, &handle), DOS_OK);
    write_pieces(handle, data);
    host_files_abandon();
    EXPECT_TRUE(names_in(dir).empty());
    // The handle outlives its temporary file: the close still succeeds and must not bring a name
    // back.
    EXPECT_EQ(dos_close(handle), DOS_OK);
    EXPECT_TRUE(names_in(dir).empty());
}

// A child that is stopped in the middle of writing, by kill -9 (nothing can
// be cleaned up: the path must still be empty) or by SIGTERM with the
// platform's abandon in its handler (nothing at all may remain).
TEST_F(ImageFiles, KilledWriterLeavesNoImage) {
    struct Case {
        int signal;
        bool directory_empty;
    };
    for (const Case& c : {Case{SIGKILL, false}, Case{SIGTERM, true}}) {
        SCOPED_TRACE(strsignal(c.signal));
        const std::string path = at("BOOT.QVT");
        const ChildResult child = run_child(ChildOutput::Pipe, 0, 0, {}, [&](int) {
            signal(SIGTERM, [](int) {
                host_files_abandon();
                _exit(128 + SIGTERM);
            });
            FileHandle handle = 0;
            if (dos_create_new(path.c_str(), ATTRIBUTE_ARCHIVE, &handle) != DOS_OK) return 1;
            const std::string data = pattern(PIECE, 3);
            uint16_t done = 0;
            for (int i = 0; i < 4; ++i) dos_write(handle, data.data(), PIECE, &done);
            kill(getpid(), c.signal);
            pause();
            return 2;
        });
        // Killed, or ended by the handler with the status of the signal.
        EXPECT_EQ(child.status, 128 + c.signal);
        EXPECT_FALSE(exists(path));
        EXPECT_EQ(names_in(dir).empty(), c.directory_empty);
        system(("rm -f '" + dir + "'/.BOOT.QVT.*").c_str());
    }
}

TEST_F(ImageFiles, WithoutReplaceAnExistingNameIsNeverTouched) {
    write_all(at("boot.qvt"), "old image");
    ASSERT_EQ(symlink(at("nowhere").c_str(), at("DANGLING").c_str()), 0);
    ASSERT_EQ(mkdir(at("FOLDER").c_str(), 0755), 0);
    // Three spellings must all find "boot.qvt", whatever their case. The link points nowhere, yet
    // its name is taken, and the listing at the end shows that no "nowhere" was created through
    // it.
    for (const char* name : {"BOOT.QVT", "boot.qvt", "Boot.Qvt", "DANGLING"}) {
        SCOPED_TRACE(name);
        FileHandle handle = 0;
        EXPECT_EQ(dos_create_new(at(name).c_str(), ATTRIBUTE_ARCHIVE, &handle), DOS_ERROR_FILE_EXISTS);
    }
    // A directory is no image that /R could replace: "Can't create", not "exists".
    for (const char* name : {"FOLDER", "FOLDER/", "."}) {
        SCOPED_TRACE(name);
        FileHandle handle = 0;
        EXPECT_EQ(dos_create_new(at(name).c_str(), ATTRIBUTE_ARCHIVE, &handle), DOS_ERROR_ACCESS_DENIED);
    }
    EXPECT_EQ(read_all(at("boot.qvt")), "old image");
    EXPECT_EQ(names_in(dir), (std::vector<std::string>{"DANGLING", "FOLDER", "boot.qvt"}));
}

TEST_F(ImageFiles, FileThatAppearsDuringTheRunIsKept) {
    const std::string path = at("BOOT.QVT");
    FileHandle handle = 0;
    ASSERT_EQ(dos_create_new(path.c_str(), ATTRIBUTE_ARCHIVE, &handle), DOS_OK);
    write_pieces(handle, pattern(5000, 2));
    write_all(path, "someone else's");

    // The name was free at creation, so the conflict can only be noticed at commit. The failed
    // commit must also leave the delete below without effect on the other file.
    EXPECT_EQ(dos_commit(handle), DOS_ERROR_FILE_EXISTS);
    dos_close(handle);
    dos_delete(path.c_str());  // what the fatal stop does next
    EXPECT_EQ(read_all(path), "someone else's");
    EXPECT_EQ(names_in(dir), std::vector<std::string>{"BOOT.QVT"});
}

TEST_F(ImageFiles, ReplaceKeepsTheOldImageUntilTheNewOneIsWhole) {
    const std::string path = at("BOOT.QVT");
    write_all(at("boot.qvt"), "old image");
    // Read-only for everyone, so the attribute call below has something to change: 0444 becomes
    // 0644, which adds only the owner's write bit.
    ASSERT_EQ(chmod(at("boot.qvt").c_str(), 0444), 0);

    EXPECT_EQ(dos_set_attributes(path.c_str(), ATTRIBUTE_ARCHIVE), DOS_OK);
    struct stat status {};
    ASSERT_EQ(stat(at("boot.qvt").c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0644u);  // writable by its owner again

    FileHandle handle = 0;
    // The path is given in upper case while the file is "boot.qvt". The new image must take over
    // the existing spelling and not appear beside it under a second name.
    ASSERT_EQ(dos_create(path.c_str(), ATTRIBUTE_ARCHIVE, &handle), DOS_OK);
    const std::string data = pattern(2 * PIECE, 9);
    write_pieces(handle, data);
    EXPECT_EQ(read_all(at("boot.qvt")), "old image");  // not cut at creation
    ASSERT_EQ(dos_commit(handle), DOS_OK);
    ASSERT_EQ(dos_close(handle), DOS_OK);
    EXPECT_EQ(names_in(dir), std::vector<std::string>{"boot.qvt"});  // the name that was there
    EXPECT_TRUE(read_all(at("boot.qvt")) == data);
}

// The mode 0444 stays in place here, so the replacement must not depend on the old file being
// writable.
TEST_F(ImageFiles, ReplaceOverAReadOnlyFileWithoutTheAttributeCall) {
    write_all(at("BOOT.QVT"), "old image");
    ASSERT_EQ(chmod(at("BOOT.QVT").c_str(), 0444), 0);
    FileHandle handle = 0;
    ASSERT_EQ(dos_create(at("BOOT.QVT").c_str(), ATTRIBUTE_ARCHIVE, &handle), DOS_OK);
    write_pieces(handle, "new image");
    ASSERT_EQ(dos_commit(handle), DOS_OK);
    ASSERT_EQ(dos_close(handle), DOS_OK);
    EXPECT_EQ(read_all(at("BOOT.QVT")), "new image");
}

TEST_F(ImageFiles, FailedReplaceLeavesNoImageAtAll) {
    const std::string path = at("BOOT.QVT");
    write_all(path, "old image");
    FileHandle handle = 0;
    ASSERT_EQ(dos_create(path.c_str(), ATTRIBUTE_ARCHIVE, &handle), DOS_OK);
    write_pieces(handle, pattern(PIECE, 4));
    dos_close(handle);
    // Closing without a commit drops only the new data. The delete then removes the old image,
    // unlike the delete after a refused commit, which leaves the other file alone.
    EXPECT_EQ(read_all(path), "old image");  // until the fatal stop deletes it
    EXPECT_EQ(dos_delete(path.c_str()), DOS_OK);
    EXPECT_TRUE(names_in(dir).empty());
}

TEST_F(ImageFiles, ReplaceWritesThroughASymbolicLink) {
    ASSERT_EQ(mkdir(at("store").c_str(), 0755), 0);
    write_all(at("store/real.qvt"), "old image");
    // The relative target is resolved from the link's own directory, so it leads to the file in
    // "store" whatever the current directory is.
    ASSERT_EQ(symlink("store/real.qvt", at("BOOT.QVT").c_str()), 0);
    FileHandle handle = 0;
    ASSERT_EQ(dos_create(at("BOOT.QVT").c_str(), ATTRIBUTE_ARCHIVE, &handle), DOS_OK);
    write_pieces(handle, "new image");
    ASSERT_EQ(dos_commit(handle), DOS_OK);
    ASSERT_EQ(dos_close(handle), DOS_OK);
    struct stat status {};
    ASSERT_EQ(lstat(at("BOOT.QVT").c_str(), &status), 0);
    // The link must still be a link. If the new file took the link's place, the image would be in
    // the wrong directory and the old one would remain in "store".
    EXPECT_TRUE(S_ISLNK(status.st_mode));
    EXPECT_EQ(read_all(at("store/real.qvt")), "new image");
}

TEST_F(ImageFiles, CreationFailuresAreNotExists) {
    write_all(at("plain"), "x");
    ASSERT_EQ(mkdir(at("folder").c_str(), 0755), 0);
    // 300 bytes exceed the 255 that Linux file systems commonly allow for one name, so the failure
    // comes from the name and not from a missing directory.
    const std::string long_name(300, 'N');
    struct Case {
        std::string path;
        bool replace;
        uint16_t error;
    };
    const Case cases[] = {
        {at("MISSING/BOOT.QVT"), false, DOS_ERROR_PATH_NOT_FOUND},
        {at("MISSING/BOOT.QVT"), true, DOS_ERROR_PATH_NOT_FOUND},
        {at("plain/BOOT.QVT"), false, DOS_ERROR_PATH_NOT_FOUND},
        {at("folder"), true, DOS_ERROR_ACCESS_DENIED},
        {at("folder/"), true, DOS_ERROR_ACCESS_DENIED},
        {"/dev/null", true, DOS_ERROR_ACCESS_DENIED},  // /R never renames over a device
        {at(long_name), false, DOS_ERROR_PATH_NOT_FOUND},
        {"", false, DOS_ERROR_PATH_NOT_FOUND},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path + (c.replace ? " /R" : ""));
        FileHandle handle = 0;
        // The two calls stand for runs with and without /R. A missing parent gives the same error
        // through both, which is why that path is listed twice.
        const uint16_t error = c.replace ? dos_create(c.path.c_str(), ATTRIBUTE_ARCHIVE, &handle)
                                         : dos_create_new(c.path.c_str(), ATTRIBUTE_ARCHIVE, &handle);
        EXPECT_EQ(error, c.error);
    }
    struct stat status {};
    ASSERT_EQ(stat("/dev/null", &status), 0);
    // A rename over the device would have left an ordinary file here, so its type is checked as
    // well as the returned error.
    EXPECT_TRUE(S_ISCHR(status.st_mode));
    EXPECT_EQ(names_in(dir), (std::vector<std::string>{"folder", "plain"}));
    EXPECT_TRUE(names_in(at("folder")).empty());
}

// Each step that fails gives its own reason beside its status, made where
// it failed: a refusal after the system's failure, or the other way round,
// takes nothing from the step before, and no later call can change it.
TEST_F(ImageFiles, EachFailedStepGivesItsOwnReason) {
    write_all(at("plain"), "x");
    struct Case {
        std::string path;
        bool replace;
        uint16_t error;
        std::string reason;
    };
    const Case cases[] = {
        {"/dev/null", true, DOS_ERROR_ACCESS_DENIED, "it is no regular file"},
        {at("MISSING/BOOT.QVT"), false, DOS_ERROR_PATH_NOT_FOUND, strerror(ENOENT)},
        {"/dev/null", true, DOS_ERROR_ACCESS_DENIED, "it is no regular file"},
        {at("plain"), false, DOS_ERROR_FILE_EXISTS, strerror(EEXIST)},
        {at("plain/BOOT.QVT"), false, DOS_ERROR_PATH_NOT_FOUND, strerror(ENOTDIR)},
    };
    constexpr int SLOT = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path + (c.replace ? " /R" : ""));
        char key[HOST_PATH_KEY_BYTES];
        ASSERT_EQ(host_image_resolve(SLOT, c.path.c_str(), key, sizeof key).error, DOS_OK);
        const StepOutcome step = host_image_check(SLOT, c.replace);
        errno = EBADF;  // what any call after the step may leave
        EXPECT_EQ(step.error, c.error);
        ASSERT_NE(step.reason, nullptr);
        EXPECT_EQ(step.reason, c.reason);
    }
}

TEST_F(ImageFiles, ReadOnlyFileSystemRefusesCreation) {
    if (!mount_tmpfs("size=64k")) GTEST_SKIP() << "cannot mount a tmpfs here: " << strerror(errno);
    // The file has to be written before the remount, as nothing can be created afterwards. It
    // gives the replace call an existing image to be refused on.
    write_all(mount_point + "/BOOT.QVT", "old image");
    ASSERT_EQ(mount("tmpfs", mount_point.c_str(), "tmpfs", MS_REMOUNT | MS_RDONLY, "size=64k"), 0);
    FileHandle handle = 0;
    EXPECT_EQ(dos_create_new((mount_point + "/NEW.QVT").c_str(), ATTRIBUTE_ARCHIVE, &handle),
              DOS_ERROR_ACCESS_DENIED);
    EXPECT_EQ(dos_create((mount_point + "/BOOT.QVT").c_str(), ATTRIBUTE_ARCHIVE, &handle),
              DOS_ERROR_ACCESS_DENIED);
    EXPECT_EQ(read_all(mount_point + "/BOOT.QVT"), "old image");
}

TEST_F(ImageFiles, FullDiskIsAShortWriteAndLeavesNothing) {
    // A tmpfs takes direct writes, so the bytes are gathered in whole
    // buffers first: the disk's refusal comes at the write that fills one,
    // or, for what fits in none, at the commit.
    if (!mount_tmpfs("size=64k")) GTEST_SKIP() << "cannot mount a tmpfs here: " << strerror(errno);
    const std::string path = mount_point + "/BOOT.QVT";
    for (const size_t total : {size_t{PIECE} * 2, WRITER_BUFFER_BYTES * 3}) {
        SCOPED_TRACE(total);
        FileHandle handle = 0;
        ASSERT_EQ(dos_create_new(path.c_str(), ATTRIBUTE_ARCHIVE, &handle), DOS_OK);
        const std::string data = pattern(PIECE, 5);
        uint16_t done = PIECE;
        size_t written = 0;
        while (done == PIECE && written < total) {
            ASSERT_EQ(dos_write(handle, data.data(), PIECE, &done), DOS_OK);
            written += done;
        }
        if (done == PIECE) {
            EXPECT_EQ(dos_commit(handle), DOS_ERROR_DISK_FULL);
        } else {
            EXPECT_LE(written, WRITER_BUFFER_BYTES * 2);
        }
        dos_close(handle);
        dos_delete(path.c_str());
        EXPECT_TRUE(names_in(mount_point).empty());
    }
}

TEST_F(ImageFiles, PathsResolveInAnyCase) {
    ASSERT_EQ(mkdir(at("images").c_str(), 0755), 0);
    write_all(at("images/boot.qvt"), "old");
    ASSERT_EQ(mkdir(at("Mixed").c_str(), 0755), 0);
    ASSERT_EQ(mkdir(at("mixed").c_str(), 0755), 0);
    ASSERT_EQ(mkdir(at("EXACT").c_str(), 0755), 0);
    ASSERT_EQ(mkdir(at("exact").c_str(), 0755), 0);
    // Each part of the path is looked up in turn. In IMAGES/NEW.QVT the directory takes its real
    // spelling and the unknown name stays as given, and with NONE nothing matches, so the path
    // comes back unchanged and still counts as resolved.
    const struct {
        std::string path;
        std::string resolved;
    } cases[] = {
        {at("IMAGES/BOOT.QVT"), at("images/boot.qvt")},
        {at("IMAGES/NEW.QVT"), at("images/NEW.QVT")},  // a new file keeps the name as given
        {at("NONE/BOOT.QVT"), at("NONE/BOOT.QVT")},
        {at("MIXED"), at("Mixed")},  // of several, the first byte-wise
        {at("EXACT"), at("EXACT")},  // an exact name always wins
        {at("IMAGES//./BOOT.QVT"), at("images/./boot.qvt")},
        {at("IMAGES/"), at("images/")},
    };
    for (const auto& c : cases) {
        char resolved[HOST_PATH_BYTES];
        ASSERT_TRUE(host_resolve_path(c.path.c_str(), resolved, sizeof resolved));
        EXPECT_EQ(std::string(resolved), c.resolved);
    }
    char tiny[8];
    // The result is longer than 8 bytes, and the call must report that instead of returning a
    // shortened path.
    EXPECT_FALSE(host_resolve_path(at("IMAGES").c_str(), tiny, sizeof tiny));

    // Relative paths start at the current directory, and a new image is
    // created under the name as given, in the directory that answered.
    char previous[HOST_PATH_BYTES];
    ASSERT_NE(getcwd(previous, sizeof previous), nullptr);
    ASSERT_EQ(chdir(dir.c_str()), 0);
    FileHandle handle = 0;
    EXPECT_EQ(dos_create_new("IMAGES/BOOT.QVT", ATTRIBUTE_ARCHIVE, &handle), DOS_ERROR_FILE_EXISTS);
    const uint16_t created = dos_create_new("IMAGES/NEW.QVT", ATTRIBUTE_ARCHIVE, &handle);
    // A plain `if` and not an ASSERT: the test must first return to the previous directory,
    // because the current one belongs to the whole process and TearDown deletes this one.
    if (created == DOS_OK) {
        write_pieces(handle, "new");
        EXPECT_EQ(dos_commit(handle), DOS_OK);
        EXPECT_EQ(dos_close(handle), DOS_OK);
    }
    ASSERT_EQ(chdir(previous), 0);
    ASSERT_EQ(created, DOS_OK);
    EXPECT_EQ(read_all(at("images/NEW.QVT")), "new");
}

TEST_F(ImageFiles, AttributesAndDeleteOfOtherFiles) {
    write_all(at("other.txt"), "x");
    ASSERT_EQ(chmod(at("other.txt").c_str(), 0444), 0);
    EXPECT_EQ(dos_set_attributes(at("OTHER.TXT").c_str(), ATTRIBUTE_ARCHIVE), DOS_OK);
    struct stat status {};
    ASSERT_EQ(stat(at("other.txt").c_str(), &status), 0);
    EXPECT_NE(status.st_mode & S_IWUSR, 0u);
    // The lookup ignores case but a missing name is still reported, so a caller can tell "not
    // there" from "changed".
    EXPECT_EQ(dos_set_attributes(at("GONE.TXT").c_str(), ATTRIBUTE_ARCHIVE), DOS_ERROR_FILE_NOT_FOUND);

    ASSERT_EQ(mkdir(at("folder").c_str(), 0755), 0);
    // A directory is refused with another error than a missing file, and the listing at the end
    // shows that it is still there.
    EXPECT_EQ(dos_delete(at("folder").c_str()), DOS_ERROR_ACCESS_DENIED);
    EXPECT_EQ(dos_delete(at("GONE.TXT").c_str()), DOS_ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(dos_delete(at("OTHER.TXT").c_str()), DOS_OK);
    EXPECT_EQ(names_in(dir), std::vector<std::string>{"folder"});
}

TEST_F(ImageFiles, HostFilesAreNeverOpened) {
    // Every path the run opens names a source drive's file.
    write_all(at("data.bin"), "twelve bytes");
    FileHandle handle = 0;
    EXPECT_EQ(dos_open(at("DATA.BIN").c_str(), ACCESS_READ, &handle), DOS_ERROR_PATH_NOT_FOUND);
    EXPECT_EQ(dos_close(handle), DOS_ERROR_INVALID_HANDLE);
}

}  // namespace
