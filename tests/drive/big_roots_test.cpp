// Roots of hundreds and of tens of thousands of files: the DOS drive finds
// them in directory order, and in linear time.
#include <gtest/gtest.h>

#include "drive/drive_fixture.h"

namespace {


TEST_F(DosDrive, RootsOfHundredsOfFilesComeBackInMdirOrder) {
    std::vector<std::string> host_files;
    for (int i = 0; i < 300; ++i) {
        char name[16];
        // 7919 shares no factor with 1000, so the 300 numbers all differ: 0, 919, 838, 757 and so
        // on.
        snprintf(name, sizeof name, "F%03d.TXT", (i * 7919) % 1000);  // not alphabetical
        host_files.push_back(dir.file(name));
        // File i holds i bytes, so a size alone tells which file an entry belongs to; the first
        // one is empty.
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
        // One mcopy run takes the files in this order, which differs from the order of their
        // names.
        argv.insert(argv.end(), host_files.begin(), host_files.end());
        argv.push_back("::");
        must_run(argv);
        use_drive(image);
        std::vector<std::string> listed;
        for (const MdirEntry& e : mdir_root(image)) {
            listed.push_back(e.name);
        }
        std::vector<Found> found = search_all("*.*", SEARCH_EVERY_FILE);
        EXPECT_EQ(listed.size(), 300u) << c.name;
        EXPECT_EQ(names_of(found), listed) << c.name;
        // Stops here on a short result, since index 299 is read next.
        ASSERT_EQ(found.size(), 300u) << c.name;
        // The last file made is i = 299, named F781.TXT because 299 * 7919 ends in 781.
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
    // 65,536 entries of 32 bytes fill exactly 4096 clusters of 512, so no zero entry is left to
    // end the directory; the chain's end mark has to.
    constexpr uint32_t CLUSTERS = ENTRIES * 32 / 512;
    ASSERT_EQ(l.root_cluster, 2u);
    // The root becomes clusters 2 to 4097, in one run, full of empty files.
    std::string links;
    for (uint32_t c = 2; c < 2 + CLUSTERS; ++c) {
        // Cluster 2 links to 3 and so on up to 4097, which gets the end mark.
        links += le32(c + 1 == 2 + CLUSTERS ? 0x0FFFFFFF : c + 1);
    }
    patch_bytes(image, l.fat + 2 * 4, links);
    std::string entries;
    for (uint32_t i = 0; i < ENTRIES; ++i) {
        char name[12];
        // Eight name characters, three of extension and the terminator fill the 12 bytes; 65535
        // gives F0065535DAT.
        snprintf(name, sizeof name, "F%07uDAT", i);
        std::string entry(32, '\0');
        entry.replace(0, 11, name, 11);
        entry[11] = 0x20;
        entries += entry;
    }
    patch_bytes(image, l.data, entries);
    use_drive(image);

    auto start = std::chrono::steady_clock::now();
    FindRecord record;
    uint32_t count = 0;
    bool opened_all = true;
    bool more = drive_find_first(&drive, "*.*", SEARCH_EVERY_FILE, &record) == DOS_OK;
    while (more) {
        DriveFile file;
        // After one failed open the && skips further opens, yet the loop still counts the entries.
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
    // Read after the final drive_find_next has failed, so that failure must leave the last name in
    // the record.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(record.bytes + FIND_NAME)), "F0065535.DAT");
}

}  // namespace
