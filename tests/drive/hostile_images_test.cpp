// Hostile images under the DOS drive: every corrupt input ends in an error or
// in no file, never in a crash, a hang or wrong bytes.
#include <gtest/gtest.h>

#include "drive/drive_fixture.h"

namespace {


// Damages well-formed images in one place at a time and checks how the drive gives up. In the
// first test a small diskette is rebuilt for each case, mutated, handed to the drive, then
// searched and read. Damage to the boot sector or the root must hide all files, while damage to
// one file's entry, chain or data must surface as a read fault and leave its neighbour readable.
// The second test bends a FAT32 root chain back on itself and checks that the search still ends.
enum class Outcome {
    NO_FILE,     // the search finds nothing
    READ_FAULT,  // BIG.BIN is found and opens, but reading it fails
};

TEST_F(DosDrive, CorruptImagesEndInAnErrorOrNoFileNeverInWrongBytes) {
    // The base: a 1.44 MB diskette with SMALL.TXT and the three-cluster BIG.BIN.
    std::string base = dir.file("base.img");
    make_fat_image(base, 1440);
    add_file(base, "SMALL.TXT", "small");
    std::string big = patterned_bytes(1500, 9);
    add_file(base, "BIG.BIN", big);
    const Layout l = layout_of(base);
    // The cases count on 512-byte clusters: 1,500 bytes then take three, so first + 1 is the
    // middle of the chain and byte 700 falls in the second cluster.
    ASSERT_EQ(l.cluster_bytes, 512u);
    const uint64_t big_entry = root_entry_offset(base, l, "BIG     BIN");
    const std::string base_bytes = read_host_file(base);
    // Offset 26 of a directory entry holds the low 16 bits of the first cluster number, which is
    // the whole number on FAT12.
    const uint16_t first = load_le16(reinterpret_cast<const uint8_t*>(base_bytes.data()) + big_entry + 26);
    // Data clusters are numbered from 2, so a file starting at cluster 3 lies one cluster into the
    // data area.
    const uint64_t big_data = l.data + uint64_t{first - 2u} * l.cluster_bytes;

    using Mutation = std::function<void(const std::string&)>;
    // Takes an absolute offset in the image, so it serves directory entry fields as well as the
    // boot sector. The inner lambda copies at and v because it runs after this call has returned.
    auto bpb16 = [](uint64_t at, uint16_t v) -> Mutation {
        return [=](const std::string& p) { patch_bytes(p, at, le16(v)); };
    };
    auto bpb8 = [](uint64_t at, uint8_t v) -> Mutation {
        return [=](const std::string& p) { patch_bytes(p, at, std::string(1, static_cast<char>(v))); };
    };
    auto link = [&](uint32_t cluster, uint16_t value) -> Mutation {
        return [=](const std::string& p) { set_fat12(p, l, cluster, value); };
    };
    // The looping chains matter although the size bounds the read: following first, first + 1,
    // first would deliver 1,500 bytes with the first cluster repeated, so the loop itself must be
    // noticed. Ending the chain at first + 1 leaves 1,024 bytes for a size of 1,500. Link 0xF00 is
    // cluster 3,840, more than the 2,880 sectors of the diskette could hold.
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
             // The short sector count must be zero for the 32-bit count at offset 32 to be used.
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
        // Starting again from the untouched bytes keeps one case's damage out of the next.
        write_host_file(image, base_bytes);
        c.mutate(image);
        use_drive(image);
        std::vector<Found> found = search_all("*.*", SEARCH_EVERY_FILE);
        SourceRead read = read_source("BIG.BIN");
        if (c.outcome == Outcome::NO_FILE) {
            EXPECT_TRUE(found.empty()) << c.what;
            EXPECT_NE(read.open_status, DOS_OK) << c.what;
        } else {
            EXPECT_EQ(names_of(found), (std::vector<std::string>{"SMALL.TXT", "BIG.BIN"})) << c.what;
            // Opening succeeds even when the first cluster is 0 or 0xFFF0; the bad chain is
            // reported by the read.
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
    // A directory entry takes 32 bytes, so a 512-byte cluster holds 16.
    const uint32_t per_cluster = l.cluster_bytes / 32;
    std::vector<std::string> argv{"mcopy", "-i", image};
    // Fills two root clusters and starts a third: 16 * 2 + 5 = 37 files. The upper-case 8.3 names
    // need no long-name entries, so each file takes one slot.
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
    // The iterator ranges below reach up to per_cluster * 2 entries into listed, so a shorter list
    // must stop the test here.
    ASSERT_EQ(listed.size(), per_cluster * 2 + 5);

    // The root's second cluster links back to its first.
    std::string bytes = read_host_file(image);
    // FAT32 entries are four bytes wide with the top four bits reserved, so these are masked off
    // to get the cluster number.
    uint32_t second = load_le32(reinterpret_cast<const uint8_t*>(bytes.data()) + l.fat + l.root_cluster * 4) & 0x0FFFFFFF;
    set_fat32(image, l, second, l.root_cluster);
    use_drive(image);
    std::vector<Found> found = search_all("*.*", SEARCH_EVERY_FILE);
    // With 16 entries per cluster the first 32 files remain; the five in the third cluster are cut
    // off from the chain.
    EXPECT_EQ(names_of(found), std::vector<std::string>(listed.begin(), listed.begin() + per_cluster * 2));

    // And a root cluster of its own: just its own entries.
    set_fat32(image, l, l.root_cluster, l.root_cluster);
    EXPECT_EQ(names_of(search_all("*.*", SEARCH_EVERY_FILE)),
              std::vector<std::string>(listed.begin(), listed.begin() + per_cluster));
}

}  // namespace
