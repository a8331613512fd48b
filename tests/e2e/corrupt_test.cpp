// Damaged source diskettes through the product binary: a read failure ends
// the run with status 5, nothing is left behind, and nothing hangs.
#include <gtest/gtest.h>

#include <string>

#include "image/format.h"
#include "support/disk_images.h"
#include "support/qvtboot_run.h"

namespace {

// Where a 1.44 MB FAT12 diskette keeps its first FAT and its first cluster.
struct Layout {
    // These are byte offsets and sizes within the image file, not sectors, so they can be passed
    // straight to patch_bytes and truncate_file.
    uint64_t fat1;
    uint64_t fat_bytes;
    uint32_t fats;
    uint64_t data;  // cluster 2
};

// Reads the geometry from the boot sector's little-endian fields. On a standard 1.44 MB diskette
// the FATs start at 512 and take 4608 bytes each, and the root directory has 224 entries, so data
// begins at 512 + 2 * 4608 + 224 * 32 = 16896.
Layout layout_of(const std::string& disk) {
    const std::string sector = read_host_file(disk).substr(0, 512);
    const auto* s = reinterpret_cast<const uint8_t*>(sector.data());
    const uint16_t bytes = load_le16(s + 11);
    const uint16_t reserved = load_le16(s + 14);
    const uint16_t root_entries = load_le16(s + 17);
    const uint16_t fat_sectors = load_le16(s + 22);
    Layout l;
    l.fat1 = static_cast<uint64_t>(reserved) * bytes;
    l.fat_bytes = static_cast<uint64_t>(fat_sectors) * bytes;
    l.fats = s[16];
    l.data = l.fat1 + l.fats * l.fat_bytes + root_entries * 32u;
    return l;
}

// Sets the FAT12 entry of `cluster` in every FAT copy.
void set_fat12(const std::string& disk, uint32_t cluster, uint16_t value) {
    // `value` must fit in 12 bits, as a larger one would spill into the neighbouring entry.
    const Layout l = layout_of(disk);
    const std::string image = read_host_file(disk);
    for (uint32_t copy = 0; copy < l.fats; ++copy) {
        // Two entries share three bytes. Cluster 10 starts at byte 15 of the FAT and, being even,
        // takes the low 12 bits of the word there; an odd cluster takes the high 12. The remaining
        // 4 bits belong to the neighbour and are kept.
        const uint64_t at = l.fat1 + copy * l.fat_bytes + cluster * 3 / 2;
        uint16_t word = static_cast<uint16_t>(static_cast<uint8_t>(image[at]) |
                                              (static_cast<uint8_t>(image[at + 1]) << 8));
        word = cluster % 2 == 0 ? static_cast<uint16_t>((word & 0xF000) | value)
                                : static_cast<uint16_t>((word & 0x000F) | (value << 4));
        patch_bytes(disk, at, std::string{static_cast<char>(word & 0xFF), static_cast<char>(word >> 8)});
    }
}

struct Damage {
    const char* name;
    void (*apply)(const std::string& disk);
};

class DamagedSource : public ::testing::TestWithParam<Damage> {};

TEST_P(DamagedSource, EndsWithStatus5AndNoImage) {
    TempDir dir;
    const std::string disk = dir.file("disk.img");
    make_fat_image(disk, 1440, {"-n", "DAMAGED"});
    add_file(disk, "BIG.SYS", patterned_bytes(20000, 9));  // clusters 2 to 41
    GetParam().apply(disk);
    const QvtbootResult r = run_qvtboot({"A:", dir.path + "/out.qvt"}, {"QVTBOOT_DRIVE_A=" + disk});
    EXPECT_EQ(r.status, 5) << GetParam().name;
    // The error must follow the file's path, which shows that the boot sector and root directory
    // were read and the failure came in the file's data.
    EXPECT_NE(r.output.find("A:\\BIG.SYS\nError reading diskette"), std::string::npos) << r.output;
    EXPECT_EQ(directory_names(dir.path), std::vector<std::string>{"disk.img"});
}

// The chain cases change cluster 10, the ninth of the file's 40, so 4608 bytes can be read before
// the damage. The loop back to 5 would still supply enough clusters for the file's size, so
// counting bytes alone would not notice it. 0xFF0 is 4080, far above the last cluster of a 1.44 MB
// disk but below the end-of-chain marks.
INSTANTIATE_TEST_SUITE_P(
    Diskettes, DamagedSource,
    ::testing::Values(
        Damage{"cut short inside the file's data",
               [](const std::string& disk) { truncate_file(disk, layout_of(disk).data + 5000); }},
        Damage{"chain shorter than the size", [](const std::string& disk) { set_fat12(disk, 10, 0xFFF); }},
        Damage{"chain that loops", [](const std::string& disk) { set_fat12(disk, 10, 5); }},
        Damage{"chain that leaves the volume", [](const std::string& disk) { set_fat12(disk, 10, 0xFF0); }},
        Damage{"free cluster in the chain", [](const std::string& disk) { set_fat12(disk, 10, 0); }}));

}  // namespace
