// The parameter block parser that the FAT reader, qvtimage list and the
// diskette builder share: what it accepts is what the capture mounts, on the
// borders where list and the capture once disagreed.
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "fat/boot_params.h"
#include "image/format.h"
#include "support/disk_images.h"

namespace {

TEST(BootParams, AcceptsWhatTheCaptureMountsAndNothingElse) {
    TempDir dir;
    make_fat_image(dir.file("f.img"), 1440, {"-n", "PARSED"});
    const std::string base = read_host_file(dir.file("f.img")).substr(0, 512);
    using Edit = std::function<void(uint8_t*)>;
    struct Case {
        const char* what;
        Edit edit;
        bool present;
    };
    const std::vector<Case> cases = {
        {"as made", [](uint8_t*) {}, true},
        {"256-byte sectors", [](uint8_t* s) { store_le16(s + BPB_BYTES_PER_SECTOR, 256); }, false},
        {"128-byte sectors", [](uint8_t* s) { store_le16(s + BPB_BYTES_PER_SECTOR, 128); }, false},
        {"a FAT too small for the clusters", [](uint8_t* s) { store_le16(s + BPB_SECTORS_PER_FAT_16, 1); }, false},
        {"no fixed root on a FAT12 count", [](uint8_t* s) { store_le16(s + BPB_ROOT_ENTRIES, 0); }, false},
        // DOS reads the 32-bit FAT size whenever the 16-bit one is zero.
        {"a FAT12 count with the FAT size in 32 bits",
         [](uint8_t* s) {
             store_le32(s + BPB_SECTORS_PER_FAT_32, load_le16(s + BPB_SECTORS_PER_FAT_16));
             store_le16(s + BPB_SECTORS_PER_FAT_16, 0);
         },
         true},
    };
    for (const Case& c : cases) {
        uint8_t sector[512];
        memcpy(sector, base.data(), sizeof sector);
        c.edit(sector);
        BootParams params;
        read_boot_params(sector, &params);
        EXPECT_EQ(params.present, c.present) << c.what;
        if (params.present) {
            EXPECT_EQ(params.fat_bits, 12) << c.what;
            EXPECT_EQ(params.cluster_count, 2847u) << c.what;
            EXPECT_EQ(params.data_start, 33u) << c.what;
        }
    }
    BootParams params;
    read_boot_params(reinterpret_cast<const uint8_t*>(base.data()), &params);
    EXPECT_TRUE(params.extended);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(params.label), EXTENDED_LABEL_BYTES), "PARSED     ");
}

}  // namespace
