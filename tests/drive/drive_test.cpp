// The DOS drive and the FAT reader under it, checked against what mtools
// itself reports for images made by mkfs.fat and mformat, and against
// hostile images: every corrupt input ends in an error or in no file, never
// in a crash, a hang or wrong bytes.
#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "drive/drive.h"
#include "fat/fat_volume.h"
#include "image/format.h"
#include "platform/disk.h"
#include "platform/files.h"
#include "platform/search.h"
#include "support/disk_images.h"

namespace {

constexpr uint8_t SEARCH_FILES = 0x27;  // what the capture asks for
// The mask above plus 0x10, the directory bit; the volume label bit 0x08 is in neither.
constexpr uint8_t SEARCH_WITH_DIRECTORIES = 0x37;

// The drive under test. A run holds its drive open throughout; here every
// new source and every search stands for a new run, which opens it anew.
Drive drive{-1, FAT_NO_DRIVE, {}, {}};
// The path reopen_drive mounts again. Set it through use_drive, or the next search goes to the
// former source.
std::string drive_source;

// Read-only, so nothing can reach the image through this descriptor, and close-on-exec, so the
// mtools child processes don't inherit it. A failed open gives -1, the value SetUp uses for a
// drive with no source.
int open_source(const std::string& path) { return open(path.c_str(), O_RDONLY | O_CLOEXEC); }

// Ends the present mount and makes a new one of the same path. Tests that patch an image rely on
// this to have the drive look at the new bytes, and a DriveFile opened before it can no longer be
// read.
void reopen_drive() {
    drive_close(&drive);
    drive_open(&drive, open_source(drive_source));
}

void use_drive(const std::string& path) {
    drive_source = path;
    reopen_drive();
}

// The source's FAT volume as a mount of its own sees it.
FatMount mount_source(const std::string& path, FatVolume* volume) {
    // Works on a descriptor of its own, so the drive under test is left alone. A caller that gets
    // FAT_MOUNTED ends the mount with fat_unmount.
    return fat_mount(open_source(path), volume);
}

// One search result, copied out of the FindRecord because the next drive_find_next writes over
// that record. Time and date stay the raw DOS words; decoded_time and decoded_date turn them into
// text.
struct Found {
    std::string name;
    uint8_t attribute;
    uint16_t time;
    uint16_t date;
    uint32_t size;
};

// Runs a whole search on a fresh mount and gathers its results in the order the drive reports
// them. A search that fails at once gives an empty list, so callers can't tell "no match" from an
// error here.
std::vector<Found> search_all(const std::string& pattern, uint8_t attributes, size_t limit = 200000) {
    std::vector<Found> found;
    FindRecord record;
    // A field the drive forgets to fill then shows up as 0xAA bytes instead of a plausible zero.
    memset(&record, 0xAA, sizeof record);
    reopen_drive();
    bool more = drive_find_first(&drive, pattern.c_str(), attributes, &record) == DOS_OK;
    // The limit is well above the 65,536 entries of the largest root below, and ends the loop
    // should a search on a looping directory never finish.
    while (more && found.size() < limit) {
        const char* name = reinterpret_cast<const char*>(record.bytes + FIND_NAME);
        // The length is bounded by the field, so a name without a terminator can't run into the
        // bytes after it.
        found.push_back({std::string(name, strnlen(name, FIND_NAME_BYTES)), record.bytes[FIND_ATTRIBUTE],
                         load_le16(record.bytes + FIND_TIME), load_le16(record.bytes + FIND_DATE),
                         load_le32(record.bytes + FIND_SIZE)});
        more = drive_find_next(&drive, &record) == DOS_OK;
    }
    return found;
}

std::vector<std::string> names_of(const std::vector<Found>& found) {
    std::vector<std::string> names;
    for (const Found& f : found) {
        names.push_back(f.name);
    }
    return names;
}

// The two statuses are kept apart because a corrupt file may open and fail only when read. The
// bytes hold whatever was read before a failure.
struct SourceRead {
    uint16_t open_status = DOS_OK;
    uint16_t read_status = DOS_OK;
    std::string bytes;
};

// Opens and reads a root file to its end in requests of `chunk` bytes.
SourceRead read_source(const std::string& name, uint16_t chunk = 65535) {
    SourceRead result;
    DriveFile file;
    result.open_status = drive_file_open(&drive, name.c_str(), &file);
    // There is nothing to close after a failed open; read_status keeps its DOS_OK, so a test of
    // such a file must look at open_status.
    if (result.open_status != DOS_OK) {
        return result;
    }
    std::vector<uint8_t> buffer(chunk);
    for (;;) {
        uint16_t done = 0xFFFF;
        result.read_status = drive_file_read(&file, buffer.data(), chunk, &done);
        if (result.read_status != DOS_OK) {
            break;
        }
        result.bytes.append(reinterpret_cast<const char*>(buffer.data()), done);
        // A read that gives less than it was asked for marks the end. A file that is an exact
        // multiple of the chunk needs one more read: 200,000 bytes in chunks of 1000 take 200 full
        // reads and one of 0 bytes.
        if (done < chunk) {
            break;
        }
    }
    // Reached after a read error too, so a failed read must leave the file open and closable.
    EXPECT_EQ(drive_file_close(&file), DOS_OK);
    return result;
}

std::string decoded_date(uint16_t date) {
    char text[16];
    // Bits 9 to 15 count years from 1980, bits 5 to 8 are the month, bits 0 to 4 the day: 0x0021
    // gives 1980-01-01.
    snprintf(text, sizeof text, "%04u-%02u-%02u", 1980u + (date >> 9), (date >> 5) & 15u, date & 31u);
    return text;
}

std::string decoded_time(uint16_t time) {
    char text[8];
    // Bits 11 to 15 are the hour and bits 5 to 10 the minute: 0x6D60 gives 13:43. The low five
    // bits, the seconds in steps of two, are left out of the text that is compared with mdir's.
    snprintf(text, sizeof text, "%02u:%02u", time >> 11, (time >> 5) & 63u);
    return text;
}

// Geometry of a sound image, read from its boot sector by the test itself.
struct Layout {
    uint32_t bytes_per_sector;
    uint32_t cluster_bytes;
    // This offset, like root and data, counts bytes from the start of the image, so it can go
    // straight into patch_bytes.
    uint64_t fat;
    uint64_t root;  // FAT12/16
    uint64_t data;
    uint32_t root_cluster;  // FAT32
};

// Works out the offsets without the code under test, so the two can't share a mistake. With
// 512-byte sectors, 1 reserved sector, two FATs of 9 sectors and 224 root entries, fat is 512,
// root 512 + 18 * 512 = 9728 and data 9728 + 7168 = 16896. Nothing is validated, so call it on an
// image before corrupting it.
Layout layout_of(const std::string& image) {
    std::string boot = read_host_file(image).substr(0, 512);
    const uint8_t* b = reinterpret_cast<const uint8_t*>(boot.data());
    Layout l{};
    l.bytes_per_sector = load_le16(b + 11);
    l.cluster_bytes = l.bytes_per_sector * b[13];
    // FAT32 leaves the 16-bit FAT size zero and keeps the real one in the 32-bit field at 36.
    uint32_t fat_sectors = load_le16(b + 22) != 0 ? load_le16(b + 22) : load_le32(b + 36);
    l.fat = uint64_t{load_le16(b + 14)} * l.bytes_per_sector;
    l.root = l.fat + uint64_t{b[16]} * fat_sectors * l.bytes_per_sector;
    uint64_t root_bytes = uint64_t{load_le16(b + 17)} * 32;
    // The root's size is rounded up to whole sectors. On FAT32 the entry count is 0, so data
    // equals root and is where cluster 2 begins.
    l.data = l.root + (root_bytes + l.bytes_per_sector - 1) / l.bytes_per_sector * l.bytes_per_sector;
    l.root_cluster = load_le32(b + 44);
    return l;
}

// The braces build the string from two characters, so zero bytes are kept; a C string would stop
// at the first one.
std::string le16(uint16_t v) { return std::string{static_cast<char>(v), static_cast<char>(v >> 8)}; }
std::string le32(uint32_t v) { return le16(static_cast<uint16_t>(v)) + le16(static_cast<uint16_t>(v >> 16)); }

// FAT12 link of `cluster`, written into the first FAT.
void set_fat12(const std::string& image, const Layout& l, uint32_t cluster, uint16_t value) {
    std::string bytes = read_host_file(image);
    // A link takes one and a half bytes, so cluster 5 starts at 5 + 2 = 7 bytes into the FAT.
    uint64_t at = l.fat + cluster + cluster / 2;
    uint16_t pair = static_cast<uint16_t>(static_cast<uint8_t>(bytes[at]) | (static_cast<uint8_t>(bytes[at + 1]) << 8));
    // Two links share the middle byte, and the neighbour's four bits must survive. An odd cluster
    // owns the upper 12 bits of the pair, an even one the lower 12: writing 0xFFF over 0xABCD
    // gives 0xFFFD for an odd cluster and 0xAFFF for an even one.
    pair = (cluster & 1) != 0 ? static_cast<uint16_t>((pair & 0x000F) | (value << 4))
                              : static_cast<uint16_t>((pair & 0xF000) | (value & 0x0FFF));
    patch_bytes(image, at, le16(pair));
}

// A link is a plain 4-byte word here, so no neighbour has to be kept; all 32 bits are replaced,
// with the top four that aren't part of the cluster number.
void set_fat32(const std::string& image, const Layout& l, uint32_t cluster, uint32_t value) {
    patch_bytes(image, l.fat + uint64_t{cluster} * 4, le32(value));
}

// Byte offset of the root entry whose 11-byte name is `name`, in a fixed root.
uint64_t root_entry_offset(const std::string& image, const Layout& l, const std::string& name) {
    std::string bytes = read_host_file(image);
    // On FAT32 root equals data, so this loop would look at nothing; the function serves FAT12 and
    // FAT16 only. The name is given as stored, padded with blanks and without a dot.
    for (uint64_t at = l.root; at < l.data; at += 32) {
        if (bytes.compare(at, 11, name) == 0) {
            return at;
        }
    }
    ADD_FAILURE() << "no entry " << name;
    // The test has already been marked as failed, but it goes on, so a caller would patch the boot
    // sector at offset 0.
    return 0;
}

// Every test starts with a drive of no source and no search behind it.
class DosDrive : public ::testing::Test {
protected:
    // The drive is a global shared by the tests, so each one opens it here and closes it in
    // TearDown; without that, one test's mount would reach the next.
    void SetUp() override { drive_open(&drive, -1); }
    void TearDown() override { drive_close(&drive); }
    TempDir dir;
};

// Absolute reads -------------------------------------------------------------

TEST_F(DosDrive, AbsoluteReadsGiveTheSourceBytesAndFailOnEverythingElse) {
    std::string image = dir.file("floppy.img");
    make_fat_image(image, 1440);
    // Taken before the drive is opened, so the comparison after the reads would show any change to
    // the file.
    std::string bytes = read_host_file(image);
    use_drive(image);

    std::vector<uint8_t> buffer(3 * SECTOR_BYTES);
    ASSERT_EQ(drive_read_sectors(&drive, 0, 1, buffer.data()), 0);
    EXPECT_EQ(std::string(buffer.begin(), buffer.begin() + SECTOR_BYTES), bytes.substr(0, SECTOR_BYTES));
    // Three sectors in one request, bytes 2560 to 4095 of the image, to show that both the start
    // and the count are honoured.
    ASSERT_EQ(drive_read_sectors(&drive, 5, 3, buffer.data()), 0);
    EXPECT_EQ(std::string(buffer.begin(), buffer.end()), bytes.substr(5 * SECTOR_BYTES, 3 * SECTOR_BYTES));
    // 1440 KiB are 2880 sectors of 512 bytes, so 2879 is the last valid number.
    EXPECT_NE(drive_read_sectors(&drive, 2880, 1, buffer.data()), 0) << "past the end";
    // The first of the two sectors exists; the request must still fail as a whole.
    EXPECT_NE(drive_read_sectors(&drive, 2879, 2, buffer.data()), 0) << "partly past the end";
    EXPECT_EQ(read_host_file(image), bytes) << "the source is never written";

    // A boot sector that describes no FAT volume is still read as it is.
    std::string not_fat = dir.file("not_fat.img");
    write_host_file(not_fat, patterned_bytes(4 * SECTOR_BYTES, 5));
    use_drive(not_fat);
    // The mount has failed as a FAT volume, yet the raw read that follows must succeed: sector
    // reads need only a source, searches need a volume.
    EXPECT_EQ(drive.mount, FAT_NOT_FAT);
    ASSERT_EQ(drive_read_sectors(&drive, 0, 1, buffer.data()), 0);
    EXPECT_EQ(std::string(buffer.begin(), buffer.begin() + SECTOR_BYTES), patterned_bytes(4 * SECTOR_BYTES, 5).substr(0, SECTOR_BYTES));
    EXPECT_TRUE(search_all("*.*", SEARCH_FILES).empty());

    std::string short_source = dir.file("short.img");
    // One byte short of a sector, the largest source that has none to give.
    write_host_file(short_source, std::string(511, 'x'));
    use_drive(short_source);
    EXPECT_NE(drive_read_sectors(&drive, 0, 1, buffer.data()), 0) << "a source shorter than a sector";
    EXPECT_TRUE(search_all("*.*", SEARCH_FILES).empty());

    drive_close(&drive);
    drive_open(&drive, -1);
    EXPECT_NE(drive_read_sectors(&drive, 0, 1, buffer.data()), 0) << "a drive with no source";
    EXPECT_TRUE(search_all("*.*", SEARCH_FILES).empty());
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
    // Not zero to begin with, so the 0 expected below can only come from the failed read itself.
    uint16_t done = 7;
    EXPECT_EQ(drive_file_read(&file, buffer, sizeof buffer, &done), DOS_ERROR_INVALID_HANDLE);
    EXPECT_EQ(done, 0);

    DriveFile first;
    DriveFile second;
    ASSERT_EQ(drive_file_open(&drive, "ONE.TXT", &first), DOS_OK);
    ASSERT_EQ(drive_file_open(&drive, "one.txt", &second), DOS_OK) << "two at once, names upper-cased";
    // Reading two bytes of the second file first would shift the first file's start if the two
    // shared a position.
    ASSERT_EQ(drive_file_read(&second, buffer, 2, &done), DOS_OK);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(buffer), done), "on");
    ASSERT_EQ(drive_file_read(&first, buffer, sizeof buffer, &done), DOS_OK);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(buffer), done), "one") << "each file its own position";
    reopen_drive();
    // The record was never closed, so the error is a read fault and not the invalid handle of a
    // closed file.
    EXPECT_EQ(drive_file_read(&second, buffer, sizeof buffer, &done), DOS_ERROR_READ_FAULT);

    drive_close(&drive);
    drive_open(&drive, -1);
    // Each reason for having no volume has its own status: no source here, then a readable source
    // that isn't FAT, then one too short for its boot sector.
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

// Search and read on every FAT type ------------------------------------------

struct Format {
    const char* name;
    // Creates the image at the path it is given; the test then adds the same files whatever the
    // format.
    std::function<void(const std::string&)> make;
    uint8_t fat_bits;
};

// Joins the drive's set-up and tear-down with a format as parameter, so each TEST_P below runs
// once for each Format in the list.
class EveryFormat : public DosDrive, public ::testing::WithParamInterface<Format> {};

struct Planted {
    std::string dos_name;  // as given to mcopy
    std::string reported;  // as the search reports it
    std::string contents;
    std::vector<std::string> attributes;
    uint8_t attribute;
};

TEST_P(EveryFormat, SearchFollowsTheDirectoryAndReadsMatchMtools) {
    std::string image = dir.file("disk.img");
    GetParam().make(image);
    // The order of this table is the order the search must report, and later loops pair it with
    // the results by index. The attribute bits add up as 1 read-only, 2 hidden, 4 system and 0x20
    // archive. 513 bytes go one past a 512-byte sector, and 200,000 need four reads of up to
    // 65,535.
    const std::vector<Planted> planted = {
        {"IO.SYS", "IO.SYS", patterned_bytes(1000, 1), {"+h", "+s", "+r"}, 0x27},
        {"MSDOS.SYS", "MSDOS.SYS", patterned_bytes(40, 2), {"+h", "+s"}, 0x26},
        {"README", "README", "read me\r\n", {}, 0x20},
        {"ZETA.TXT", "ZETA.TXT", "last letter first", {}, 0x20},
        {"A.B", "A.B", "ab", {}, 0x20},
        {"a long file name.text", "ALONGF~1.TEX", "long", {}, 0x20},
        {"ABCDEFGH.XYZ", "ABCDEFGH.XYZ", patterned_bytes(513, 3), {"+r"}, 0x21},
        {"EMPTY.DAT", "EMPTY.DAT", "", {}, 0x20},
        {"BIG.BIN", "BIG.BIN", patterned_bytes(200000, 4), {}, 0x20},
    };
    // The first two files go in ahead of the directory, the doomed file and the label, so the
    // entries that must be skipped lie between files that must be found.
    add_file(image, "IO.SYS", planted[0].contents);
    add_file(image, "MSDOS.SYS", planted[1].contents);
    make_directory(image, "SUB");
    add_file(image, "SUB/INNER.TXT", "inside");
    add_file(image, "DELME.TXT", "deleted");
    set_label(image, "QVTTEST");
    for (size_t i = 2; i < planted.size(); ++i) {
        add_file(image, planted[i].dos_name, planted[i].contents);
    }
    for (const Planted& p : planted) {
        if (!p.attributes.empty()) {
            set_attributes(image, p.dos_name, p.attributes);
        }
    }
    // Deleted only after the last file was added; earlier, mcopy could have put a new entry into
    // the free slot and broken the expected order.
    delete_file(image, "DELME.TXT");
    use_drive(image);

    FatVolume volume;
    ASSERT_EQ(mount_source(image, &volume), FAT_MOUNTED);
    EXPECT_EQ(volume.fat_bits, GetParam().fat_bits) << "type by cluster count";
    fat_unmount(&volume);

    std::vector<MdirEntry> listed = mdir_root(image);
    std::vector<std::string> listed_files;
    std::vector<std::string> listed_all;
    for (const MdirEntry& e : listed) {
        listed_all.push_back(e.name);
        if (!e.directory) {
            listed_files.push_back(e.name);
        }
    }
    std::vector<Found> found = search_all("*.*", SEARCH_FILES);
    // The result is checked twice, against mdir's listing and against the planted table, so an
    // error in reading mdir's output can't hide one in the drive.
    EXPECT_EQ(names_of(found), listed_files) << "mdir's order, no directory, label or deleted entry";
    std::vector<std::string> expected;
    for (const Planted& p : planted) {
        expected.push_back(p.reported);
    }
    EXPECT_EQ(names_of(found), expected);
    EXPECT_EQ(names_of(search_all("*.*", SEARCH_WITH_DIRECTORIES)), listed_all)
        << "directories only when asked for";

    // From here on, entry i of the results is compared with entry i of the table, which needs
    // equal lengths.
    ASSERT_EQ(found.size(), planted.size());
    for (size_t i = 0; i < found.size(); ++i) {
        const Planted& p = planted[i];
        EXPECT_EQ(found[i].attribute, p.attribute) << p.reported;
        EXPECT_EQ(found[i].size, p.contents.size()) << p.reported;
        // The test doesn't know when mcopy stamped the files, so date and time are taken from
        // mdir's line for the same name.
        for (const MdirEntry& e : listed) {
            if (e.name == p.reported) {
                EXPECT_EQ(decoded_date(found[i].date), e.date) << p.reported;
                EXPECT_EQ(decoded_time(found[i].time), e.time) << p.reported;
            }
        }
    }

    // Each file opened right after the search found it, as the capture
    // does, and read in full requests and in odd ones across clusters.
    FindRecord record;
    // Drives the search directly because search_all would run it to its end first. read_source
    // doesn't reopen the drive, so opening and closing a file between two steps must leave the
    // search where it was.
    bool more = drive_find_first(&drive, "*.*", SEARCH_FILES, &record) == DOS_OK;
    size_t index = 0;
    while (more && index < planted.size()) {
        const Planted& p = planted[index++];
        std::string path = reinterpret_cast<const char*>(record.bytes + FIND_NAME);
        SourceRead whole = read_source(path);
        EXPECT_EQ(whole.open_status, DOS_OK) << path;
        EXPECT_EQ(whole.read_status, DOS_OK) << path;
        // Compared inside EXPECT_TRUE, so a mismatch doesn't print 200,000 bytes of contents.
        EXPECT_TRUE(whole.bytes == p.contents) << path;
        EXPECT_TRUE(whole.bytes == mtype(image, p.reported)) << path;
        more = drive_find_next(&drive, &record) == DOS_OK;
    }
    EXPECT_EQ(index, planted.size());
    for (const Planted& p : planted) {
        // 1000 isn't a multiple of 512, so the reads keep starting and ending inside sectors.
        SourceRead odd = read_source(p.reported, 1000);
        EXPECT_EQ(odd.read_status, DOS_OK) << p.reported;
        EXPECT_TRUE(odd.bytes == p.contents) << p.reported << " by a walk of the root, in 1000-byte reads";
    }

    // Only files of the root can be opened by name: a directory, a label, a deleted file, a file
    // in a subdirectory, a wildcard and a path with a directory in it all get the same status.
    struct Refused {
        const char* path;
        uint16_t status;
    } refused[] = {
        {"SUB", DOS_ERROR_FILE_NOT_FOUND},
        {"QVTTEST", DOS_ERROR_FILE_NOT_FOUND},
        {"DELME.TXT", DOS_ERROR_FILE_NOT_FOUND},
        {"INNER.TXT", DOS_ERROR_FILE_NOT_FOUND},
        {"*.*", DOS_ERROR_FILE_NOT_FOUND},
        {"SUB\\INNER.TXT", DOS_ERROR_FILE_NOT_FOUND},
    };
    for (const Refused& r : refused) {
        DriveFile file;
        EXPECT_EQ(drive_file_open(&drive, r.path, &file), r.status) << r.path;
    }
    EXPECT_EQ(read_source("readme").bytes, "read me\r\n") << "names are upper-cased as DOS does";
}

// The last function names each test after its format; gtest takes only letters, digits and
// underscores there, so new format names must keep to them.
INSTANTIATE_TEST_SUITE_P(
    Formats, EveryFormat,
    ::testing::Values(
        Format{"fat12_360k", [](const std::string& p) { mformat_image(p, {"-f", "360"}); }, 12},
        Format{"fat12_1440k", [](const std::string& p) { make_fat_image(p, 1440); }, 12},
        Format{"fat16", [](const std::string& p) { make_fat_image(p, 16384, {"-F", "16"}); }, 16},
        // DOS reads a volume through its first FAT, however many copies follow.
        Format{"fat12_one_fat", [](const std::string& p) { make_fat_image(p, 1440, {"-f", "1"}); }, 12},
        Format{"fat16_three_fats",
               [](const std::string& p) { make_fat_image(p, 16384, {"-F", "16", "-f", "3"}); }, 16},
        Format{"fat16_4096_byte_sectors",
               [](const std::string& p) { make_fat_image(p, 65536, {"-F", "16", "-S", "4096"}); }, 16},
        Format{"fat32", [](const std::string& p) { make_fat_image(p, 40000, {"-F", "32"}); }, 32},
        Format{"fat32_4096_byte_sectors",
               [](const std::string& p) { make_fat_image(p, 300000, {"-F", "32", "-S", "4096"}); }, 32}),
    [](const ::testing::TestParamInfo<Format>& info) { return std::string(info.param.name); });

// The type follows from the count of data clusters alone: fewer than 4,085
// is FAT12, fewer than 65,525 FAT16, the rest FAT32. mkfs.fat makes each
// volume at or a little above its count, mcopy puts a file of forty clusters
// at its start, and the total-sectors field then cuts it down to the count.
TEST_F(DosDrive, TheTypeFollowsTheClusterCountAtEachBorder) {
    // With one sector per cluster, as three cases ask for explicitly, each KiB adds about two
    // clusters, which is why 2080 KiB lies just above 4084. The clusters column is the exact count
    // after the cut.
    struct Case {
        const char* name;
        uint32_t kib;
        std::vector<std::string> options;
        uint32_t clusters;
        uint8_t fat_bits;
    } cases[] = {
        {"fat12_of_4084", 2080, {"-F", "12", "-s", "1", "-R", "20"}, 4084, 12},
        {"fat16_of_4085", 2200, {"-F", "16", "-s", "1"}, 4085, 16},
        {"fat16_of_65524", 33040, {"-F", "16", "-s", "1", "-R", "12"}, 65524, 16},
        {"fat32_of_65525", 34000, {"-F", "32", "-s", "1"}, 65525, 32},
    };
    for (const Case& c : cases) {
        std::string image = dir.file(std::string(c.name) + ".img");
        make_fat_image(image, c.kib, c.options);
        // 20,473 bytes, which is forty clusters of 512 with the last one 7 bytes short, so that
        // the links are followed often and the end falls inside a cluster.
        std::string contents = patterned_bytes(40 * 512 - 7, 13);
        add_file(image, "BIG.BIN", contents);

        const Layout l = layout_of(image);
        std::string boot = read_host_file(image).substr(0, 512);
        const uint8_t* b = reinterpret_cast<const uint8_t*>(boot.data());
        // The total sits in the 16-bit field at 19, or, where that is zero, in the 32-bit field at
        // 32. The cut has to go into the field in use.
        const bool short_total = load_le16(b + 19) != 0;
        const uint32_t total = short_total ? load_le16(b + 19) : load_le32(b + 32);
        const uint32_t sectors_per_cluster = l.cluster_bytes / l.bytes_per_sector;
        // Sectors ahead of the first data cluster: the reserved ones, the FATs and a fixed root.
        const uint32_t system = static_cast<uint32_t>(l.data / l.bytes_per_sector);
        // The cut can only take clusters away. It also keeps the new total no larger than the old
        // one, so it still fits the 16-bit field below.
        ASSERT_GE((total - system) / sectors_per_cluster, c.clusters) << c.name << ": mkfs.fat made too few";
        const uint32_t cut = system + c.clusters * sectors_per_cluster;
        if (short_total) {
            patch_bytes(image, 19, le16(static_cast<uint16_t>(cut)));
        } else {
            patch_bytes(image, 32, le32(cut));
        }
        // The file is shortened to match, so the volume ends exactly where its boot sector says.
        truncate_file(image, uint64_t{cut} * l.bytes_per_sector);
        // Shows that the cut volume is sound to another reader; a failure after this line lies
        // with the drive.
        ASSERT_TRUE(mtype(image, "BIG.BIN") == contents) << c.name << ": mtools reads the cut volume";
        use_drive(image);

        FatVolume volume;
        ASSERT_EQ(mount_source(image, &volume), FAT_MOUNTED) << c.name;
        EXPECT_EQ(volume.cluster_count, c.clusters) << c.name;
        EXPECT_EQ(volume.fat_bits, c.fat_bits) << c.name;
        fat_unmount(&volume);
        EXPECT_EQ(names_of(search_all("*.*", SEARCH_FILES)), std::vector<std::string>{"BIG.BIN"}) << c.name;
        SourceRead read = read_source("BIG.BIN");
        EXPECT_EQ(read.read_status, DOS_OK) << c.name;
        EXPECT_TRUE(read.bytes == contents) << c.name << ": the bytes mtools wrote";
    }
}

// mtools fills the holes that deleted files leave, so FRAG lies in three
// runs; every request size must stitch them together.
TEST_F(DosDrive, FragmentedFilesReadAcrossTheirRuns) {
    struct Case {
        const char* name;
        uint32_t kib;
        std::vector<std::string> options;
    } cases[] = {
        {"fat12", 1440, {}},
        {"fat32", 40000, {"-F", "32", "-s", "1"}},
    };
    for (const Case& c : cases) {
        std::string image = dir.file(std::string(c.name) + ".img");
        make_fat_image(image, c.kib, c.options);
        const uint32_t cluster = layout_of(image).cluster_bytes;
        // The files lie one behind the other with sizes of 1, 2, 1, 1 and 1 clusters. Deleting the
        // two GAP files frees holes of 2 and 1, and FRAG's eight clusters then split into runs of
        // 2, 1 and 5.
        add_file(image, "KEEP1", std::string(cluster, '1'));
        add_file(image, "GAP1", std::string(2 * cluster, 'g'));
        add_file(image, "KEEP2", std::string(cluster, '2'));
        add_file(image, "GAP2", std::string(cluster, 'h'));
        add_file(image, "KEEP3", std::string(cluster, '3'));
        delete_file(image, "GAP1");
        delete_file(image, "GAP2");
        // Seven full clusters and one that lacks 17 bytes, so the read must stop at the size and
        // not at the cluster's end.
        std::string frag = patterned_bytes(8 * cluster - 17, 11);
        add_file(image, "FRAG", frag);
        ASSERT_TRUE(mtype(image, "FRAG") == frag) << c.name;
        use_drive(image);
        // In turn: the whole file in one request, requests that straddle clusters, requests that
        // match them, and single bytes. With 512-byte clusters the last takes 4079 reads of one
        // byte and an empty one.
        for (uint16_t chunk : {uint16_t{65535}, uint16_t{1000}, static_cast<uint16_t>(cluster), uint16_t{1}}) {
            SourceRead read = read_source("FRAG", chunk);
            EXPECT_EQ(read.read_status, DOS_OK) << c.name << " chunk " << chunk;
            EXPECT_TRUE(read.bytes == frag) << c.name << " chunk " << chunk;
        }
    }
}

// The DOS name rules: wildcards over the 8.3 fields, and the 0x05 lead byte.
TEST_F(DosDrive, PatternsAndTheE5LeadByte) {
    std::string image = dir.file("floppy.img");
    make_fat_image(image, 1440);
    for (const char* name : {"ONE.TXT", "TWO.TXT", "THREE.DOC", "NOEXT", "T.X"}) {
        // Each file contains its own name, which still identifies it once its entry has been
        // renamed below.
        add_file(image, name, name);
    }
    use_drive(image);
    // Name and extension are matched apart, so "*" finds only NOEXT, whose extension is blank, and
    // "?O*.*" wants an O in second place. Overlong fields aren't cut to fit, and a second dot, an
    // empty pattern, a drive letter or a backslash matches nothing.
    struct Case {
        const char* pattern;
        std::vector<std::string> names;
    } cases[] = {
        {"*.*", {"ONE.TXT", "TWO.TXT", "THREE.DOC", "NOEXT", "T.X"}},
        {"*.TXT", {"ONE.TXT", "TWO.TXT"}},
        {"t*.*", {"TWO.TXT", "THREE.DOC", "T.X"}},
        {"?O*.*", {"NOEXT"}},
        {"???.TXT", {"ONE.TXT", "TWO.TXT"}},
        {"*", {"NOEXT"}},
        {"THREE.DOC", {"THREE.DOC"}},
        {"THREEXXXXXX.DOCXXX", {}},
        {"*.*.*", {}},
        {"", {}},
        {"C:*.*", {}},
        {"\\*.*", {}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(names_of(search_all(c.pattern, SEARCH_FILES)), c.names) << c.pattern;
    }

    // A name whose first character is 0xE5 is stored with 0x05 in its place.
    Layout l = layout_of(image);
    // NOEXT is the fourth entry, hence found[3] below; the blanks fill the stored name to 11
    // bytes.
    uint64_t at = root_entry_offset(image, l, "NOEXT      ");
    patch_bytes(image, at, "\x05");
    std::vector<Found> found = search_all("*.*", SEARCH_FILES);
    ASSERT_EQ(found.size(), 5u);
    EXPECT_EQ(found[3].name, "\xE5OEXT");
    // The open has to translate 0xE5 to the stored 0x05 as the search does the other way round;
    // the contents prove that it is the same file.
    EXPECT_EQ(read_source("\xE5OEXT").bytes, "NOEXT");
    // A first byte of 0x00 ends the directory, whatever follows it.
    patch_bytes(image, root_entry_offset(image, l, "TWO     TXT"), std::string(1, '\0'));
    // TWO.TXT is the second entry. The three after it are intact on the disk and must still not be
    // reported.
    EXPECT_EQ(names_of(search_all("*.*", SEARCH_FILES)), std::vector<std::string>{"ONE.TXT"});
}

// Big roots ------------------------------------------------------------------

TEST_F(DosDrive, RootsOfHundredsOfFilesComeBackInMdirOrder) {
    std::vector<std::string> host_files;
    for (int i = 0; i < 300; ++i) {
        char name[16];
        // The step of 7919 shares no factor with 1000, so no number repeats among the 300 names.
        snprintf(name, sizeof name, "F%03d.TXT", (i * 7919) % 1000);  // not alphabetical
        host_files.push_back(dir.file(name));
        // Contents grow by one byte with each file, so a size that belongs to a neighbouring entry
        // would be noticed.
        write_host_file(host_files.back(), std::string(static_cast<size_t>(i), 'a'));
    }
    struct Case {
        const char* name;
        uint32_t kib;
        std::vector<std::string> options;
    } cases[] = {
        {"fat16", 16384, {"-F", "16", "-r", "512"}},
        {"fat32", 40000, {"-F", "32"}},
    };
    for (const Case& c : cases) {
        std::string image = dir.file(std::string(c.name) + ".img");
        make_fat_image(image, c.kib, c.options);
        std::vector<std::string> argv{"mcopy", "-i", image};
        // The host files are passed in the order they were made, and mcopy fills the root in that
        // order, in a single run.
        argv.insert(argv.end(), host_files.begin(), host_files.end());
        argv.push_back("::");
        must_run(argv);
        use_drive(image);
        std::vector<std::string> listed;
        for (const MdirEntry& e : mdir_root(image)) {
            listed.push_back(e.name);
        }
        std::vector<Found> found = search_all("*.*", SEARCH_FILES);
        EXPECT_EQ(listed.size(), 300u) << c.name;
        EXPECT_EQ(names_of(found), listed) << c.name;
        ASSERT_EQ(found.size(), 300u) << c.name;
        // The entry made last has i = 299, and thus 299 bytes; its name is F781.TXT, from 299 *
        // 7919 = 2,367,781.
        EXPECT_EQ(found[299].size, 299u) << c.name;
        EXPECT_EQ(read_source(found[299].name).bytes, std::string(299, 'a')) << c.name;
    }
}

// A FAT32 root of 65,536 entries, searched and each file opened: linear in
// the entries, since Find Next and the open of the found file cost O(1).
TEST_F(DosDrive, SixtyFiveThousandEntriesAreSearchedAndOpenedInLinearTime) {
    std::string image = dir.file("wide.img");
    make_fat_image(image, 40000, {"-F", "32", "-s", "1"});
    Layout l = layout_of(image);
    ASSERT_EQ(l.cluster_bytes, 512u);
    constexpr uint32_t ENTRIES = 65536;
    // 65,536 * 32 / 512 = 4096 clusters, filled to the last byte, so the search must end at the
    // chain's end mark and not at an empty entry.
    constexpr uint32_t CLUSTERS = ENTRIES * 32 / 512;
    ASSERT_EQ(l.root_cluster, 2u);
    // The root becomes clusters 2 to 4097, in one run, full of empty files.
    std::string links;
    for (uint32_t c = 2; c < 2 + CLUSTERS; ++c) {
        // Links each cluster to its successor; 4097, the last, gets the end mark.
        links += le32(c + 1 == 2 + CLUSTERS ? 0x0FFFFFFF : c + 1);
    }
    // Starts at cluster 2's link, 8 bytes into the FAT, because links 0 and 1 don't belong to data
    // clusters.
    patch_bytes(image, l.fat + 2 * 4, links);
    std::string entries;
    for (uint32_t i = 0; i < ENTRIES; ++i) {
        char name[12];
        // Makes exactly the 11 stored characters and a terminator, with the dot left out: entry 7
        // is F0000007DAT.
        snprintf(name, sizeof name, "F%07uDAT", i);
        std::string entry(32, '\0');
        entry.replace(0, 11, name, 11);
        // The archive bit. The other bytes stay zero, which makes first cluster and size 0, an
        // empty file.
        entry[11] = 0x20;
        entries += entry;
    }
    patch_bytes(image, l.data, entries);
    use_drive(image);

    // The clock starts after the mount, so it measures just the search with its opens and closes.
    auto start = std::chrono::steady_clock::now();
    FindRecord record;
    uint32_t count = 0;
    bool opened_all = true;
    bool more = drive_find_first(&drive, "*.*", SEARCH_FILES, &record) == DOS_OK;
    while (more) {
        DriveFile file;
        // The first failure turns the flag off and ends the opening, but not the search, so count
        // is still checked in full.
        opened_all = opened_all &&
                     drive_file_open(&drive, reinterpret_cast<const char*>(record.bytes + FIND_NAME), &file) == DOS_OK &&
                     drive_file_close(&file) == DOS_OK;
        ++count;
        more = drive_find_next(&drive, &record) == DOS_OK;
    }
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_EQ(count, ENTRIES);
    EXPECT_TRUE(opened_all);
    EXPECT_LT(seconds, 5.0) << "quadratic in the number of entries";
    // Looks at the record after the search has run out: the failed last step must not have touched
    // the name.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(record.bytes + FIND_NAME)), "F0065535.DAT");
}

// Hostile images -------------------------------------------------------------

enum class Outcome {
    NO_FILE,     // the search finds nothing
    READ_FAULT,  // BIG.BIN is found and opens, but reading it fails
};

TEST_F(DosDrive, CorruptImagesEndInAnErrorOrNoFileNeverInWrongBytes) {
    // The base: a 1.44 MB diskette with SMALL.TXT and the three-cluster BIG.BIN.
    std::string base = dir.file("base.img");
    make_fat_image(base, 1440);
    add_file(base, "SMALL.TXT", "small");
    // 1500 bytes need three clusters of 512, the fewest that give the chain a first, a middle and
    // a last link to corrupt.
    std::string big = patterned_bytes(1500, 9);
    add_file(base, "BIG.BIN", big);
    const Layout l = layout_of(base);
    ASSERT_EQ(l.cluster_bytes, 512u);
    const uint64_t big_entry = root_entry_offset(base, l, "BIG     BIN");
    const std::string base_bytes = read_host_file(base);
    // The first cluster is the 16-bit word at offset 26 of the entry.
    const uint16_t first = load_le16(reinterpret_cast<const uint8_t*>(base_bytes.data()) + big_entry + 26);
    // Data clusters are numbered from 2, so a first cluster of 3 would lie one cluster into the
    // data area.
    const uint64_t big_data = l.data + uint64_t{first - 2u} * l.cluster_bytes;

    using Mutation = std::function<void(const std::string&)>;
    // The helpers return a function that runs later, so it copies its values; references to these
    // parameters would be dead by then.
    auto bpb16 = [](uint64_t at, uint16_t v) -> Mutation {
        return [=](const std::string& p) { patch_bytes(p, at, le16(v)); };
    };
    auto bpb8 = [](uint64_t at, uint8_t v) -> Mutation {
        return [=](const std::string& p) { patch_bytes(p, at, std::string(1, static_cast<char>(v))); };
    };
    auto link = [&](uint32_t cluster, uint16_t value) -> Mutation {
        return [=](const std::string& p) { set_fat12(p, l, cluster, value); };
    };
    // BIG.BIN's chain is first, first + 1, first + 2. A chain cut after first + 1 gives 1024 of
    // 1500 bytes. A cluster linked to itself could supply 1500 bytes, all from the first cluster,
    // so the size alone can't catch a loop. Damage to the boot sector or root must leave no file
    // at all.
    struct Case {
        const char* what;
        Mutation mutate;
        Outcome outcome;
    } cases[] = {
        {"image cut short inside the file's data",
         [&](const std::string& p) { truncate_file(p, big_data + 700); }, Outcome::READ_FAULT},
        {"chain shorter than the size", link(first + 1, 0xFFF), Outcome::READ_FAULT},
        {"chain loops back to the first cluster", link(first + 1, first), Outcome::READ_FAULT},
        {"chain loops on itself", link(first, first), Outcome::READ_FAULT},
        {"link to a free cluster", link(first, 0), Outcome::READ_FAULT},
        {"link to the reserved cluster 1", link(first, 1), Outcome::READ_FAULT},
        {"link beyond the volume", link(first, 0xF00), Outcome::READ_FAULT},
        {"bad cluster mark", link(first, 0xFF7), Outcome::READ_FAULT},
        {"first cluster beyond the volume", bpb16(big_entry + 26, 0xFFF0), Outcome::READ_FAULT},
        {"first cluster 0 with a size", bpb16(big_entry + 26, 0), Outcome::READ_FAULT},
        {"size of 4 GiB - 1",
         [&](const std::string& p) { patch_bytes(p, big_entry + 28, le32(0xFFFFFFFF)); }, Outcome::READ_FAULT},
        {"root cut short", [&](const std::string& p) { truncate_file(p, l.root + 100); }, Outcome::NO_FILE},
        {"1000 bytes per sector", bpb16(11, 1000), Outcome::NO_FILE},
        {"256 bytes per sector", bpb16(11, 256), Outcome::NO_FILE},
        {"8192 bytes per sector", bpb16(11, 8192), Outcome::NO_FILE},
        {"zero sectors per cluster", bpb8(13, 0), Outcome::NO_FILE},
        {"three sectors per cluster", bpb8(13, 3), Outcome::NO_FILE},
        {"no reserved sectors", bpb16(14, 0), Outcome::NO_FILE},
        {"no FAT", bpb8(16, 0), Outcome::NO_FILE},
        {"255 FATs", bpb8(16, 255), Outcome::NO_FILE},
        {"no root entries", bpb16(17, 0), Outcome::NO_FILE},
        {"65,535 root entries", bpb16(17, 0xFFFF), Outcome::NO_FILE},
        {"no sectors at all", bpb16(19, 0), Outcome::NO_FILE},
        {"FAT of no sectors", bpb16(22, 0), Outcome::NO_FILE},
        {"FAT of 65,535 sectors", bpb16(22, 0xFFFF), Outcome::NO_FILE},
        {"FAT too small for the clusters", bpb16(22, 1), Outcome::NO_FILE},
        {"4 G sectors",
         [&](const std::string& p) {
             // The 16-bit total must be zero for the 32-bit one to count.
             patch_bytes(p, 19, le16(0));
             patch_bytes(p, 32, le32(0xFFFFFFFF));
         },
         Outcome::NO_FILE},
        {"a garbage boot sector", [&](const std::string& p) { patch_bytes(p, 0, patterned_bytes(512, 5)); },
         Outcome::NO_FILE},
        {"all zero", [&](const std::string& p) { write_host_file(p, std::string(1474560, '\0')); },
         Outcome::NO_FILE},
        {"100 bytes", [&](const std::string& p) { truncate_file(p, 100); }, Outcome::NO_FILE},
        {"empty", [&](const std::string& p) { truncate_file(p, 0); }, Outcome::NO_FILE},
    };
    for (const Case& c : cases) {
        std::string image = dir.file("case.img");
        // Every case begins from the same sound bytes, so only one mutation is at work at a time.
        write_host_file(image, base_bytes);
        c.mutate(image);
        use_drive(image);
        std::vector<Found> found = search_all("*.*", SEARCH_FILES);
        // Tried even where no file is expected, to see that opening by name fails as well as the
        // search.
        SourceRead read = read_source("BIG.BIN");
        if (c.outcome == Outcome::NO_FILE) {
            EXPECT_TRUE(found.empty()) << c.what;
            EXPECT_NE(read.open_status, DOS_OK) << c.what;
        } else {
            // The extra parentheses keep the comma in the braces from splitting the macro's
            // arguments.
            EXPECT_EQ(names_of(found), (std::vector<std::string>{"SMALL.TXT", "BIG.BIN"})) << c.what;
            EXPECT_EQ(read.open_status, DOS_OK) << c.what;
            EXPECT_EQ(read.read_status, DOS_ERROR_READ_FAULT) << c.what;
            EXPECT_EQ(read_source("SMALL.TXT").bytes, "small") << c.what << ": other files still read";
        }
    }
}

// A FAT32 root whose chain loops: each entry is reported once and the search
// ends where the chain turns back.
TEST_F(DosDrive, LoopingFat32RootEndsTheSearchWithoutRepeats) {
    std::string image = dir.file("loop.img");
    make_fat_image(image, 40000, {"-F", "32", "-s", "1"});
    Layout l = layout_of(image);
    const uint32_t per_cluster = l.cluster_bytes / 32;
    std::vector<std::string> argv{"mcopy", "-i", image};
    // With 512-byte clusters there are 16 entries to a cluster, so 37 files take the root into a
    // third cluster.
    for (uint32_t i = 0; i < per_cluster * 2 + 5; ++i) {
        char name[16];
        snprintf(name, sizeof name, "L%03u.TXT", i);
        argv.push_back(dir.file(name));
        write_host_file(argv.back(), name);
    }
    argv.push_back("::");
    must_run(argv);
    std::vector<std::string> listed;
    for (const MdirEntry& e : mdir_root(image)) {
        listed.push_back(e.name);
    }
    // Guarantees the range that the iterators below cover.
    ASSERT_EQ(listed.size(), per_cluster * 2 + 5);

    // The root's second cluster links back to its first.
    std::string bytes = read_host_file(image);
    // Only the lower 28 bits of a FAT32 link are the cluster number.
    uint32_t second = load_le32(reinterpret_cast<const uint8_t*>(bytes.data()) + l.fat + l.root_cluster * 4) & 0x0FFFFFFF;
    set_fat32(image, l, second, l.root_cluster);
    use_drive(image);
    std::vector<Found> found = search_all("*.*", SEARCH_FILES);
    // The two clusters in the loop give 32 entries once; the third cluster, with the last five, is
    // now out of reach.
    EXPECT_EQ(names_of(found), std::vector<std::string>(listed.begin(), listed.begin() + per_cluster * 2));

    // And a root cluster of its own: just its own entries.
    set_fat32(image, l, l.root_cluster, l.root_cluster);
    // With the first cluster linked to itself, 16 entries remain.
    EXPECT_EQ(names_of(search_all("*.*", SEARCH_FILES)),
              std::vector<std::string>(listed.begin(), listed.begin() + per_cluster));
}

}  // namespace
