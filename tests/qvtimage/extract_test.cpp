// qvtimage extract against mtype: the source's files with their times, never
// over a file, and, with restore and create, nothing left on a full file
// system and every file put in place where hard links are refused.
#include <gtest/gtest.h>

#include "qvtimage/sample.h"

namespace {

TEST_F(Sample, ExtractGivesTheSourceFilesWithTheirTimes) {
    const std::string out = work_.file("files");
    const ToolResult r = qvtimage({"extract", image_, out});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(contains(r.out, "7 files, boot_sector.bin (the boot sector) and boot_image.txt (their order)"))
        << r.out;
    std::vector<std::string> names = directory_names(out);
    // The 7 files of the source, boot_sector.bin and boot_image.txt.
    EXPECT_EQ(names.size(), 9u);
    // expected_files() and sample_files() are read with the same index, so both tables must keep
    // the same order.
    for (size_t i = 0; i < expected_files().size(); ++i) {
        const std::string& name = expected_files()[i].name;
        SCOPED_TRACE(name);
        EXPECT_EQ(read_host_file(out + "/" + name), mtype(diskette_, name));
        struct stat status;
        ASSERT_EQ(stat((out + "/" + name).c_str(), &status), 0);
        // DOS times carry no time zone; the stamp is taken as local time.
        EXPECT_EQ(status.st_mtime, local_epoch(sample_files()[i].stamp));
        const bool read_only = expected_files()[i].attributes[0] == 'R';
        // Checked both ways: a read-only file has no write bit for anyone, and any other file has
        // at least one.
        EXPECT_EQ((status.st_mode & 0222) == 0, read_only);
    }
    EXPECT_EQ(read_host_file(out + "/boot_sector.bin"), read_host_file(diskette_).substr(0, 512));
    EXPECT_FALSE(file_exists(out + "/INNER.TXT"));
    // The list: the boot type, then each file's whole attribute byte, its
    // date and time, in image order.
    std::vector<std::string> listed;
    for (const std::string& line : lines_of(read_host_file(out + "/boot_image.txt"))) {
        // Asks for "#" at position 0 alone, so only comment lines drop out; an unexpected empty
        // line would stay in and fail the comparison.
        if (line.rfind("#", 0) != 0) {
            listed.push_back(line);
        }
    }
    // The attributes are sums of bits: 0x27 is archive 0x20, system 0x04, hidden 0x02 and
    // read-only 0x01. The host's file mode can show the last of these, so the list is where the
    // others survive for create.
    EXPECT_EQ(listed, (std::vector<std::string>{
                          "boot-type extended",
                          "0x27 1994-05-31 06:22:00 IO.SYS",
                          "0x27 1994-05-31 06:22:02 MSDOS.SYS",
                          "0x20 1994-05-31 06:22:04 COMMAND.COM",
                          "0x20 2001-02-03 04:05:06 EMPTY",
                          "0x21 2010-12-31 23:59:58 ABCDEFGH.XYZ",
                          "0x22 1999-12-31 12:00:00 LONGFI~1.TXT",
                          "0x00 2024-02-29 18:30:10 CONFIG.SYS",
                      }));
}

TEST_F(Sample, ExtractNeverWritesOverAFile) {
    const std::string out = work_.file("files");
    ASSERT_EQ(mkdir(out.c_str(), 0777), 0);
    // CONFIG.SYS is the last of the image's seven files, so even if files were put in place one by
    // one, six would come before the clash. The directory must still end up holding this one
    // alone.
    write_host_file(out + "/CONFIG.SYS", "mine");
    const ToolResult r = qvtimage({"extract", image_, out});
    EXPECT_EQ(r.status, 2);
    EXPECT_TRUE(contains(r.err, out + "/CONFIG.SYS already exists")) << r.err;
    EXPECT_TRUE(contains(r.err, "nothing extracted")) << r.err;
    EXPECT_EQ(directory_names(out), std::vector<std::string>{"CONFIG.SYS"});
    EXPECT_EQ(read_host_file(out + "/CONFIG.SYS"), "mine");
}

TEST_F(Sample, OnAFullFileSystemExtractRestoreAndCreateLeaveNothing) {
    const std::string mount_point = work_.file("small");
    ASSERT_EQ(mkdir(mount_point.c_str(), 0777), 0);
    // 64 KB is too little for the files, the restored diskette or the created image, so each of
    // the three commands runs out of space. Mounting needs root; without it the test is skipped,
    // not failed.
    if (mount("qvtimage-test", mount_point.c_str(), "tmpfs", 0, "size=64k") != 0) {
        GTEST_SKIP() << "cannot mount a small tmpfs here (needs root)";
    }
    const ToolResult r = qvtimage({"extract", image_, mount_point + "/files"});
    EXPECT_EQ(r.status, 2);
    EXPECT_TRUE(contains(r.err, "No space left on device")) << r.err;
    EXPECT_TRUE(contains(r.err, "nothing extracted")) << r.err;
    // The directory "files" itself must be gone too, not just what was written into it.
    EXPECT_TRUE(directory_names(mount_point).empty());
    const ToolResult restore = qvtimage({"restore", image_, mount_point + "/copy.img"});
    EXPECT_EQ(restore.status, 2);
    EXPECT_TRUE(contains(restore.err, "copy.img: cannot write: No space left on device; nothing restored"))
        << restore.err;
    EXPECT_TRUE(directory_names(mount_point).empty());
    // create needs a good directory to read, so this extract goes to the work directory, where
    // there is room, and the full file system is met only when the image is written.
    const std::string files = work_.file("files");
    ASSERT_EQ(qvtimage({"extract", image_, files}).status, 0);
    const ToolResult create = qvtimage({"create", files, mount_point + "/copy.qvt"});
    EXPECT_EQ(create.status, 2);
    EXPECT_TRUE(contains(create.err, "copy.qvt: cannot write: No space left on device")) << create.err;
    EXPECT_TRUE(contains(create.err, "copy.qvt: nothing created")) << create.err;
    EXPECT_TRUE(directory_names(mount_point).empty());
    // A directory with a file system mounted on it cannot be removed, so this comes before work_
    // is cleaned up.
    umount(mount_point.c_str());
}

// Sorted, so that a whole directory can be compared with a fixed list; a temporary file left
// behind then shows up as a name too many.
std::vector<std::string> sorted_names(const std::string& directory) {
    std::vector<std::string> names = directory_names(directory);
    std::sort(names.begin(), names.end());
    return names;
}

// FAT, exFAT and many FUSE file systems make no hard links, nor renames
// that refuse to replace: each program still puts its files in place there,
// leaves no temporary file beside them, and writes over nothing.
TEST_F(Sample, OnAFileSystemWithoutHardLinksEveryFileIsPutInPlace) {
    if (geteuid() != 0 || access("/dev/fuse", R_OK | W_OK) != 0) {
        GTEST_SKIP() << "needs root and /dev/fuse for a file system without hard links";
    }
    const std::string backing = work_.file("backing");
    const std::string mount_point = work_.file("nolinks");
    must_run({"mkdir", backing, mount_point});
    // The call has to return while the file system goes on being served, so the script must leave
    // its server running in the background. Status 0 is taken to mean that the mount is ready for
    // use.
    const ProcessResult served =
        run_program({"/usr/bin/python3", QVT_SOURCE_DIR "/tests/support/no_links_fs.py", backing, mount_point});
    ASSERT_EQ(served.status, 0) << "no_links_fs.py (is python3-fusepy installed?): " << served.err;

    capture(diskette_, mount_point + "/BOOT.QVT");
    // Read back through the mount and compared with the image the fixture made on an ordinary file
    // system.
    EXPECT_TRUE(read_host_file(mount_point + "/BOOT.QVT") == read_host_file(image_));
    const ToolResult extract = qvtimage({"extract", image_, mount_point + "/files"});
    EXPECT_EQ(extract.status, 0) << extract.err;
    EXPECT_TRUE(read_host_file(mount_point + "/files/COMMAND.COM") == mtype(diskette_, "COMMAND.COM"));
    EXPECT_EQ(directory_names(mount_point + "/files").size(), sample_files().size() + 2);  // and the boot sector and the list
    const ToolResult restore = qvtimage({"restore", image_, mount_point + "/copy.img"});
    EXPECT_EQ(restore.status, 0) << restore.err;
    // 2880 sectors of 512 bytes, a whole 1440 KB diskette.
    EXPECT_TRUE(read_host_file(mount_point + "/copy.img").size() == 1474560u);
    EXPECT_EQ(sorted_names(mount_point), (std::vector<std::string>{"BOOT.QVT", "copy.img", "files"}));

    // Nothing is written over without the replace flag.
    const ToolResult again = qvtimage({"restore", image_, mount_point + "/BOOT.QVT"});
    EXPECT_EQ(again.status, 2);
    // BOOT.QVT still equals the fixture's image, so the refused restore has neither replaced nor
    // shortened it.
    EXPECT_TRUE(read_host_file(mount_point + "/BOOT.QVT") == read_host_file(image_));
    EXPECT_EQ(sorted_names(mount_point), (std::vector<std::string>{"BOOT.QVT", "copy.img", "files"}));
    EXPECT_TRUE(run_tool({"umount", mount_point}));
}

}  // namespace
