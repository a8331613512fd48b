// The search and the reads of the DOS drive on every FAT type, checked
// against what mtools itself reports for images made by mkfs.fat and mformat.
#include <gtest/gtest.h>

#include "drive/drive_fixture.h"

namespace {


// Builds images with mkfs.fat and mformat, fills them through mtools, and compares what the
// drive's search and reads return with the planted bytes and with mtools' own listing and output.
// The parameterized test runs one directory scenario per Format: make builds the image, fat_bits
// is the width the mount must report, and name ends up in the test's name. The other tests cover
// the cluster-count borders, fragmented files, and patterns with special lead bytes. Images are
// filled before use_drive hands them to the drive; the last test also patches its image afterwards
// and expects new searches to see the change.
struct Format {
    const char* name;
    std::function<void(const std::string&)> make;
    uint8_t fat_bits;
};

class EveryFormat : public DosDrive, public ::testing::WithParamInterface<Format> {};

// Rows stand in the order in which the search must report the files, so one index links a row, a
// found entry and a step of the search.
struct Planted {
    std::string dos_name;  // as given to mcopy
    std::string reported;  // as the search reports it
    std::string contents;
    std::vector<std::string> attributes;
    // The archive bit 0x20 plus 0x01 for read-only, 0x02 for hidden and 0x04 for system: +h, +s
    // and +r together give 0x27, +r alone gives 0x21.
    uint8_t attribute;
};

TEST_P(EveryFormat, SearchFollowsTheDirectoryAndReadsMatchMtools) {
    std::string image = dir.file("disk.img");
    GetParam().make(image);
    // The sizes reach the edges of the read path: no bytes at all, 513 as one byte past a 512-byte
    // sector, and 200,000, which no single 16-bit request can cover. The long name must come back
    // as its 8.3 alias.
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
    add_file(image, "IO.SYS", planted[0].contents);
    add_file(image, "MSDOS.SYS", planted[1].contents);
    // The directory, the file to be deleted and the label are planted between MSDOS.SYS and
    // README, so the search has to step over them and still find the files that follow.
    make_directory(image, "SUB");
    add_file(image, "SUB/INNER.TXT", "inside");
    add_file(image, "DELME.TXT", "deleted");
    set_label(image, "QVTTEST");
    // Starts at 2 because the first two rows are already on the image.
    for (size_t i = 2; i < planted.size(); ++i) {
        add_file(image, planted[i].dos_name, planted[i].contents);
    }
    for (const Planted& p : planted) {
        if (!p.attributes.empty()) {
            set_attributes(image, p.dos_name, p.attributes);
        }
    }
    // Deleted after the last add, so that no later file can take over the freed directory entry.
    delete_file(image, "DELME.TXT");
    use_drive(image);

    FatVolume volume;
    // A failed mount leaves the test here, so fat_bits is read and fat_unmount called only for a
    // mounted volume.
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
    std::vector<Found> found = search_all("*.*", SEARCH_EVERY_FILE);
    EXPECT_EQ(names_of(found), listed_files) << "mdir's order, no directory, label or deleted entry";
    std::vector<std::string> expected;
    for (const Planted& p : planted) {
        expected.push_back(p.reported);
    }
    // The second comparison pins the order to the table; the one with mdir alone would still pass
    // if both listings missed the same planted file.
    EXPECT_EQ(names_of(found), expected);
    EXPECT_EQ(names_of(search_all("*.*", SEARCH_WITH_DIRECTORIES)), listed_all)
        << "directories only when asked for";

    // The loop below indexes planted by the position in found, so unequal sizes have to stop the
    // test first.
    ASSERT_EQ(found.size(), planted.size());
    for (size_t i = 0; i < found.size(); ++i) {
        const Planted& p = planted[i];
        EXPECT_EQ(found[i].attribute, p.attribute) << p.reported;
        EXPECT_EQ(found[i].size, p.contents.size()) << p.reported;
        // A name that mdir does not list would skip the date and time checks silently; the two
        // name comparisons above report that case.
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
    bool more = drive_find_first(&drive, "*.*", SEARCH_EVERY_FILE, &record) == DOS_OK;
    size_t index = 0;
    // A file is opened and read between one search step and the next, so drive_find_next must
    // carry on from the record undisturbed. The bound on index keeps a search that does not end
    // from running past the table.
    while (more && index < planted.size()) {
        const Planted& p = planted[index++];
        std::string path = reinterpret_cast<const char*>(record.bytes + FIND_NAME);
        SourceRead whole = read_source(path);
        EXPECT_EQ(whole.open_status, DOS_OK) << path;
        EXPECT_EQ(whole.read_status, DOS_OK) << path;
        // Comparing inside EXPECT_TRUE keeps a mismatch from printing up to 200,000 binary bytes,
        // as EXPECT_EQ would.
        EXPECT_TRUE(whole.bytes == p.contents) << path;
        EXPECT_TRUE(whole.bytes == mtype(image, p.reported)) << path;
        more = drive_find_next(&drive, &record) == DOS_OK;
    }
    EXPECT_EQ(index, planted.size());
    for (const Planted& p : planted) {
        // 1000 is no multiple of 512, so requests start and end inside sectors: the second one
        // begins 488 bytes into the file's second 512-byte sector. EMPTY.DAT must give DOS_OK and
        // no bytes.
        SourceRead odd = read_source(p.reported, 1000);
        EXPECT_EQ(odd.read_status, DOS_OK) << p.reported;
        EXPECT_TRUE(odd.bytes == p.contents) << p.reported << " by a walk of the root, in 1000-byte reads";
    }

    // Opening takes the plain name of a file in the root. A directory, a label, a deleted entry, a
    // file in SUB, a wildcard and a path all get the same status as a missing file.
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

// The option -f means the disk size to mformat but the number of FATs to mkfs.fat. Sizes are in
// KiB and must suit the FAT type: 300,000 KiB in 4096-byte sectors is 75,000 sectors, which
// reaches FAT32's 65,525 clusters only at one sector per cluster. The last lambda makes the test
// name, so Format names must be unique and hold only letters, digits and underscores.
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
    // kib is the size given to mkfs.fat, while clusters is the exact count that the volume is cut
    // down to afterwards.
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
        // 20,473 bytes: forty 512-byte clusters with the last one 7 bytes short of full.
        std::string contents = patterned_bytes(40 * 512 - 7, 13);
        add_file(image, "BIG.BIN", contents);

        const Layout l = layout_of(image);
        std::string boot = read_host_file(image).substr(0, 512);
        const uint8_t* b = reinterpret_cast<const uint8_t*>(boot.data());
        // The 16-bit sector count at offset 19 holds unless it is zero; then the 32-bit count at
        // offset 32 does. 33,040 KiB is 66,080 sectors, too many for the short field.
        const bool short_total = load_le16(b + 19) != 0;
        const uint32_t total = short_total ? load_le16(b + 19) : load_le32(b + 32);
        const uint32_t sectors_per_cluster = l.cluster_bytes / l.bytes_per_sector;
        // The sectors ahead of the first data cluster, which count towards the total but not
        // towards the clusters.
        const uint32_t system = static_cast<uint32_t>(l.data / l.bytes_per_sector);
        // The cut can only take clusters away. This check also keeps cut at or below total, so the
        // cast to 16 bits below loses nothing when the short field is in use.
        ASSERT_GE((total - system) / sectors_per_cluster, c.clusters) << c.name << ": mkfs.fat made too few";
        const uint32_t cut = system + c.clusters * sectors_per_cluster;
        if (short_total) {
            patch_bytes(image, 19, le16(static_cast<uint16_t>(cut)));
        } else {
            patch_bytes(image, 32, le32(cut));
        }
        truncate_file(image, uint64_t{cut} * l.bytes_per_sector);
        // Shows that the cut image itself is sound, so that a later mismatch points to the drive
        // and not to the setup.
        ASSERT_TRUE(mtype(image, "BIG.BIN") == contents) << c.name << ": mtools reads the cut volume";
        use_drive(image);

        FatVolume volume;
        ASSERT_EQ(mount_source(image, &volume), FAT_MOUNTED) << c.name;
        EXPECT_EQ(volume.cluster_count, c.clusters) << c.name;
        EXPECT_EQ(volume.fat_bits, c.fat_bits) << c.name;
        fat_unmount(&volume);
        EXPECT_EQ(names_of(search_all("*.*", SEARCH_EVERY_FILE)), std::vector<std::string>{"BIG.BIN"}) << c.name;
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
        // The KEEP files hold the gaps apart. FRAG needs eight clusters: two go into GAP1's hole,
        // one into GAP2's, and five after KEEP3.
        add_file(image, "KEEP1", std::string(cluster, '1'));
        add_file(image, "GAP1", std::string(2 * cluster, 'g'));
        add_file(image, "KEEP2", std::string(cluster, '2'));
        add_file(image, "GAP2", std::string(cluster, 'h'));
        add_file(image, "KEEP3", std::string(cluster, '3'));
        delete_file(image, "GAP1");
        delete_file(image, "GAP2");
        std::string frag = patterned_bytes(8 * cluster - 17, 11);
        add_file(image, "FRAG", frag);
        ASSERT_TRUE(mtype(image, "FRAG") == frag) << c.name;
        use_drive(image);
        // With 512-byte clusters FRAG has 4,079 bytes: one request of 65,535 spans all the runs,
        // 1000 cuts across cluster borders, the cluster size meets them exactly, and 1 moves byte
        // by byte.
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
        // Each file contains its own name, so a read shows which entry was opened even after its
        // name is patched.
        add_file(image, name, name);
    }
    use_drive(image);
    // A pattern without a dot asks for an empty extension, so "*" finds just NOEXT. A second dot,
    // a drive letter, a backslash or an empty pattern finds nothing.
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
        EXPECT_EQ(names_of(search_all(c.pattern, SEARCH_EVERY_FILE)), c.names) << c.pattern;
    }

    // A name whose first character is 0xE5 is stored with 0x05 in its place.
    Layout l = layout_of(image);
    // Directory names are eight plus three characters padded with spaces and have no dot.
    uint64_t at = root_entry_offset(image, l, "NOEXT      ");
    patch_bytes(image, at, "\x05");
    std::vector<Found> found = search_all("*.*", SEARCH_EVERY_FILE);
    ASSERT_EQ(found.size(), 5u);
    // A stored 0xE5 would mark the entry as deleted, hence the substitute byte. NOEXT was added
    // fourth, so it is at index 3.
    EXPECT_EQ(found[3].name, "\xE5OEXT");
    EXPECT_EQ(read_source("\xE5OEXT").bytes, "NOEXT");
    // A first byte of 0x00 ends the directory, whatever follows it.
    patch_bytes(image, root_entry_offset(image, l, "TWO     TXT"), std::string(1, '\0'));
    // THREE.DOC and the entries after it are still on the disk, but the search stops at the zeroed
    // second entry.
    EXPECT_EQ(names_of(search_all("*.*", SEARCH_EVERY_FILE)), std::vector<std::string>{"ONE.TXT"});
}

}  // namespace
