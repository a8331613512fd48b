// The Linux host's source drives: drive letters named by QVTBOOT_DRIVE_x,
// what may be a source, and the DOS services that pick a drive by its letter
// and hand the rest to it.
#include <sys/stat.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/disk.h"
#include "platform/files.h"
#include "platform/linux/source_drives.h"
#include "platform/hosted/host_files.h"
#include "platform/hosted/source_files.h"
#include "platform/search.h"
#include "support/disk_images.h"

namespace {


// A run holds each drive open from its first use; here every new drive
// stands for a new run, which opens the source anew.
void use_drive(char letter, const std::string& path) {
    std::string name = std::string("QVTBOOT_DRIVE_") + letter;
    // The 1 lets setenv replace a value already there; the loop over bad sources names C: four
    // times in a row and relies on it.
    setenv(name.c_str(), path.c_str(), 1);
    source_drives_release();
}

// One find-first and then find-next on the same record until a status other than DOS_OK. A search
// that fails at once gives an empty list, so callers cannot tell it from a search without matches.
// The limit of 100 names ends a search that would never report its end.
std::vector<std::string> search_names(const char* pattern) {
    std::vector<std::string> names;
    FindRecord record;
    // Filled with 0xAA, not zeros, so a name that the search left without its closing zero byte
    // does not pass by luck.
    memset(&record, 0xAA, sizeof record);
    for (bool more = dos_find_first(pattern, SEARCH_EVERY_FILE, &record) == DOS_OK; more && names.size() < 100;
         more = dos_find_next(&record) == DOS_OK) {
        names.emplace_back(reinterpret_cast<const char*>(record.bytes + FIND_NAME));
    }
    return names;
}

// Every test starts with no drive C:.
class SourceDrives : public ::testing::Test {
protected:
    void SetUp() override {
        // A QVTBOOT_DRIVE_C set in the shell that runs the tests would otherwise show through.
        unsetenv("QVTBOOT_DRIVE_C");
        source_drives_release();
    }
    // Runs before `dir` is destroyed, so the image is let go before its directory is removed. The
    // variable stays set; the next SetUp clears it.
    void TearDown() override { source_drives_release(); }
    TempDir dir;
};

TEST_F(SourceDrives, OnlyAnImageFileOrABlockDeviceNamedByItsLetterIsASource) {
    std::string image = dir.file("floppy.img");
    make_fat_image(image, 1440);
    std::string bytes = read_host_file(image);
    use_drive('C', image);
    std::vector<uint8_t> buffer(2 * SECTOR_BYTES);
    // Drives count from 0 for A:, so 2 is C:. Then come the number of sectors and the first
    // sector: two sectors from sector 5 on.
    ASSERT_TRUE(dos_absolute_read(2, 2, 5, buffer.data()));
    EXPECT_EQ(std::string(buffer.begin(), buffer.end()), bytes.substr(5 * SECTOR_BYTES, 2 * SECTOR_BYTES));
    EXPECT_FALSE(dos_absolute_read(3, 1, 0, buffer.data())) << "D: names no drive by default";
    // Z: is 25, so 26 is the first number past the letters.
    EXPECT_FALSE(dos_absolute_read(26, 1, 0, buffer.data())) << "no such letter";

    std::string fifo = dir.file("fifo");
    // Nothing ever opens this FIFO for writing, so a plain blocking open for reading would wait
    // forever.
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    struct Case {
        const char* what;
        std::string path;
    } cases[] = {
        {"a missing file", dir.file("missing.img")},
        {"a directory", dir.path},
        {"a FIFO (must not hang)", fifo},
        {"a character device", "/dev/null"},
    };
    for (const Case& c : cases) {
        use_drive('C', c.path);
        EXPECT_FALSE(dos_absolute_read(2, 1, 0, buffer.data())) << c.what;
        EXPECT_TRUE(search_names("C:\\*.*").empty()) << c.what;
    }
    unsetenv("QVTBOOT_DRIVE_C");
    source_drives_release();
    EXPECT_FALSE(dos_absolute_read(2, 1, 0, buffer.data())) << "C: names no drive by default";
    // Set but empty is a different case from unset: getenv then returns an empty string, not null.
    use_drive('C', "");
    EXPECT_FALSE(dos_absolute_read(2, 1, 0, buffer.data())) << "an empty variable names nothing";
}

TEST_F(SourceDrives, SourcePathsAndHandles) {
    // A letter of either case, a colon and a backslash make a source path, whether or not the
    // drive has a source: C: counts although SetUp left it without one.
    for (const char* path : {"A:\\IO.SYS", "z:\\X", "C:\\"}) {
        EXPECT_TRUE(host_is_source_path(path)) << path;
    }
    // Each of these lacks some part of that form: "A:X" the backslash, "1:\X" the letter, and in
    // "/tmp/A:\X" the form does not stand at the start.
    for (const char* path : {"", "A", "A:", "A:X", "/tmp/A:\\X", "1:\\X", "BOOT.QVT"}) {
        EXPECT_FALSE(host_is_source_path(path)) << path;
    }
    uint8_t buffer[16];
    uint16_t done = 7;
    EXPECT_EQ(dos_read(FIRST_HANDLE + 3, buffer, 16, &done), DOS_ERROR_INVALID_HANDLE);
    EXPECT_EQ(dos_close(999), DOS_ERROR_INVALID_HANDLE);

    std::string image = dir.file("floppy.img");
    make_fat_image(image, 1440);
    add_file(image, "ONE.TXT", "one");
    add_file(image, "TWO.TXT", "two");
    use_drive('C', image);
    EXPECT_EQ(search_names("c:\\*.*"), (std::vector<std::string>{"ONE.TXT", "TWO.TXT"}));
    EXPECT_TRUE(search_names("Q:\\*.*").empty());
    // C: has its image by now, yet without the backslash the pattern does not reach it.
    EXPECT_TRUE(search_names("C:*.*").empty());
    EXPECT_TRUE(search_names("*.*").empty());
    // A failed search leaves nothing to go on, not the search before it.
    FindRecord record;
    ASSERT_EQ(dos_find_first("C:\\*.*", SEARCH_EVERY_FILE, &record), DOS_OK);
    // The search before this one still had TWO.TXT to give, so a find-next that carried on with it
    // would return DOS_OK.
    EXPECT_EQ(dos_find_first("1:\\*.*", SEARCH_EVERY_FILE, &record), DOS_ERROR_PATH_NOT_FOUND);
    EXPECT_EQ(dos_find_next(&record), DOS_ERROR_NO_MORE_FILES);
    ASSERT_EQ(dos_find_first("C:\\*.*", SEARCH_EVERY_FILE, &record), DOS_OK);
    EXPECT_EQ(dos_find_first("C:\\A.B.C", SEARCH_EVERY_FILE, &record), DOS_ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(dos_find_next(&record), DOS_ERROR_NO_MORE_FILES);

    // A path below the root or on a drive without a source is "path not found"; a name missing
    // from the root itself is "file not found".
    struct Refused {
        const char* path;
        uint16_t status;
    } refused[] = {
        {"C:\\SUB\\INNER.TXT", DOS_ERROR_PATH_NOT_FOUND},
        {"Q:\\ONE.TXT", DOS_ERROR_PATH_NOT_FOUND},
        {"C:\\NONE.TXT", DOS_ERROR_FILE_NOT_FOUND},
    };
    for (const Refused& r : refused) {
        FileHandle handle = 0;
        EXPECT_EQ(dos_open(r.path, ACCESS_READ, &handle), r.status) << r.path;
    }

    std::vector<FileHandle> handles;
    uint16_t status = DOS_OK;
    // Opens the same file until a handle is refused. Were there no limit, the loop would stop at
    // 64 with DOS_OK and the check of the status below would fail.
    while (handles.size() < 64) {
        FileHandle handle = 0;
        status = dos_open("C:\\ONE.TXT", ACCESS_READ, &handle);
        if (status != DOS_OK) {
            break;
        }
        handles.push_back(handle);
    }
    EXPECT_EQ(status, DOS_ERROR_TOO_MANY_OPEN);
    EXPECT_GE(handles.size(), 2u) << "a few source files may be open at once";
    ASSERT_EQ(dos_read(handles[0], buffer, sizeof buffer, &done), DOS_OK);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(buffer), done), "one");
    for (FileHandle handle : handles) {
        EXPECT_EQ(dos_close(handle), DOS_OK);
        EXPECT_EQ(dos_close(handle), DOS_ERROR_INVALID_HANDLE) << "closed twice";
    }
}

TEST_F(SourceDrives, TheDosFileCallsOnlyEverReadASource) {
    std::string image = dir.file("floppy.img");
    make_fat_image(image, 1440);
    add_file(image, "ONE.TXT", "one");
    const std::string before = read_host_file(image);
    use_drive('C', image);
    const char* path = "C:\\ONE.TXT";
    FileHandle handle = 0;
    EXPECT_EQ(dos_create(path, ATTRIBUTE_ARCHIVE, &handle), DOS_ERROR_ACCESS_DENIED);
    EXPECT_EQ(dos_create_new("C:\\NEW.TXT", ATTRIBUTE_ARCHIVE, &handle), DOS_ERROR_ACCESS_DENIED);
    EXPECT_EQ(dos_set_attributes(path, ATTRIBUTE_ARCHIVE), DOS_ERROR_ACCESS_DENIED);
    EXPECT_EQ(dos_delete(path), DOS_ERROR_ACCESS_DENIED);
    constexpr uint8_t ACCESS_WRITE = 0x01;
    EXPECT_EQ(dos_open(path, ACCESS_WRITE, &handle), DOS_ERROR_ACCESS_DENIED);

    ASSERT_EQ(dos_open(path, ACCESS_READ, &handle), DOS_OK);
    // Starts at 7 so that the 0 expected below shows that the refused write set the count.
    uint16_t done = 7;
    EXPECT_EQ(dos_write(handle, "x", 1, &done), DOS_ERROR_ACCESS_DENIED);
    EXPECT_EQ(done, 0);
    EXPECT_EQ(dos_commit(handle), DOS_OK);
    char buffer[8] = {};
    // The refused write must not have moved the read position either: the read still gives the
    // file from its first byte.
    ASSERT_EQ(dos_read(handle, buffer, sizeof buffer, &done), DOS_OK);
    EXPECT_EQ(std::string(buffer, done), "one");
    EXPECT_EQ(dos_close(handle), DOS_OK);
    EXPECT_EQ(dos_close(handle), DOS_ERROR_INVALID_HANDLE);
    EXPECT_EQ(read_host_file(image), before);
}

}  // namespace
