// The DOS drive's absolute sector reads and its open files: the source's
// bytes, and a fault for everything else.
#include <gtest/gtest.h>

#include "drive/drive_fixture.h"

namespace {


// Mounts host files through the fixture and compares what the drive calls return with the bytes of
// those files. The first test goes from a good FAT image to a source without a FAT volume, one
// shorter than a sector, and no source at all: sector reads work as long as the source holds the
// whole sectors, while searches on the three bad mounts find nothing. The second follows open
// files through closing, separate positions and a remount, then tries to open one on the same
// kinds of bad mount. The fixture's one drive is mounted again in place, so the order of the steps
// matters.
TEST_F(DosDrive, AbsoluteReadsGiveTheSourceBytesAndFailOnEverythingElse) {
    std::string image = dir.file("floppy.img");
    make_fat_image(image, 1440);
    std::string bytes = read_host_file(image);
    use_drive(image);

    std::vector<uint8_t> buffer(3 * SECTOR_BYTES);
    ASSERT_EQ(drive_read_sectors(&drive, 0, 1, buffer.data()), 0);
    EXPECT_EQ(std::string(buffer.begin(), buffer.begin() + SECTOR_BYTES), bytes.substr(0, SECTOR_BYTES));
    ASSERT_EQ(drive_read_sectors(&drive, 5, 3, buffer.data()), 0);
    EXPECT_EQ(std::string(buffer.begin(), buffer.end()), bytes.substr(5 * SECTOR_BYTES, 3 * SECTOR_BYTES));
    // 1,440 KB is 2,880 sectors, numbered 0 to 2879. Sector 2880 is the first one missing, and a
    // read of two from 2879 fails as a whole although its first sector exists.
    EXPECT_NE(drive_read_sectors(&drive, 2880, 1, buffer.data()), 0) << "past the end";
    EXPECT_NE(drive_read_sectors(&drive, 2879, 2, buffer.data()), 0) << "partly past the end";
    EXPECT_EQ(read_host_file(image), bytes) << "the source is never written";

    // A boot sector that describes no FAT volume is still read as it is.
    std::string not_fat = dir.file("not_fat.img");
    write_host_file(not_fat, patterned_bytes(4 * SECTOR_BYTES, 5));
    use_drive(not_fat);
    EXPECT_EQ(drive.mount, FAT_NOT_FAT);
    ASSERT_EQ(drive_read_sectors(&drive, 0, 1, buffer.data()), 0);
    EXPECT_EQ(std::string(buffer.begin(), buffer.begin() + SECTOR_BYTES), patterned_bytes(4 * SECTOR_BYTES, 5).substr(0, SECTOR_BYTES));
    EXPECT_TRUE(search_all("*.*", SEARCH_EVERY_FILE).empty());

    std::string short_source = dir.file("short.img");
    // One byte short of a sector, the closest a source can come without being readable.
    write_host_file(short_source, std::string(511, 'x'));
    use_drive(short_source);
    EXPECT_NE(drive_read_sectors(&drive, 0, 1, buffer.data()), 0) << "a source shorter than a sector";
    EXPECT_TRUE(search_all("*.*", SEARCH_EVERY_FILE).empty());

    drive_close(&drive);
    // -1 stands for no source; the drive is closed first because the same object is opened again.
    drive_open(&drive, -1);
    EXPECT_NE(drive_read_sectors(&drive, 0, 1, buffer.data()), 0) << "a drive with no source";
    EXPECT_TRUE(search_all("*.*", SEARCH_EVERY_FILE).empty());
}

// A file record is the caller's, and closed once; it does not outlive the
// mount it was opened on, even when the same source is mounted again.
TEST_F(DosDrive, FilesAreClosedOnceAndDieWithTheirMount) {
    std::string image = dir.file("floppy.img");
    make_fat_image(image, 1440);
    add_file(image, "ONE.TXT", "one");
    use_drive(image);

    DriveFile file;
    ASSERT_EQ(drive_file_open(&drive, "ONE.TXT", &file), DOS_OK);
    EXPECT_EQ(drive_file_close(&file), DOS_OK);
    EXPECT_EQ(drive_file_close(&file), DOS_ERROR_INVALID_HANDLE) << "closed twice";
    uint8_t buffer[16];
    // Starts at 7 so that the 0 checked below proves the failed read set the count itself.
    uint16_t done = 7;
    EXPECT_EQ(drive_file_read(&file, buffer, sizeof buffer, &done), DOS_ERROR_INVALID_HANDLE);
    EXPECT_EQ(done, 0);

    DriveFile first;
    DriveFile second;
    ASSERT_EQ(drive_file_open(&drive, "ONE.TXT", &first), DOS_OK);
    ASSERT_EQ(drive_file_open(&drive, "one.txt", &second), DOS_OK) << "two at once, names upper-cased";
    // Takes two of the three bytes through the second file; the first file must still read from
    // its own start.
    ASSERT_EQ(drive_file_read(&second, buffer, 2, &done), DOS_OK);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(buffer), done), "on");
    ASSERT_EQ(drive_file_read(&first, buffer, sizeof buffer, &done), DOS_OK);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(buffer), done), "one") << "each file its own position";
    reopen_drive();
    // The second file still has a byte to give and was never closed, so the fault comes from the
    // remount, not from the end of the data. The code also differs from the one for a closed file.
    EXPECT_EQ(drive_file_read(&second, buffer, sizeof buffer, &done), DOS_ERROR_READ_FAULT);

    drive_close(&drive);
    drive_open(&drive, -1);
    // Each bad mount has its own error: path not found without a source, general failure without a
    // FAT volume, read fault when 100 bytes cannot hold a boot sector.
    EXPECT_EQ(drive_file_open(&drive, "ONE.TXT", &file), DOS_ERROR_PATH_NOT_FOUND) << "no source";
    std::string not_fat = dir.file("not_fat.img");
    write_host_file(not_fat, patterned_bytes(4 * SECTOR_BYTES, 5));
    use_drive(not_fat);
    EXPECT_EQ(drive_file_open(&drive, "ONE.TXT", &file), DOS_ERROR_GENERAL_FAILURE) << "no FAT volume";
    std::string short_source = dir.file("short.img");
    write_host_file(short_source, std::string(100, 'x'));
    use_drive(short_source);
    EXPECT_EQ(drive_file_open(&drive, "ONE.TXT", &file), DOS_ERROR_READ_FAULT) << "no boot sector";
}

}  // namespace
