// The diskette builder as a program that holds the diskette in memory uses
// it: every sector of the system area handed out once, each file's bytes
// placed where it says, and the result read back by fsck.fat and mtools on
// boot sectors that mkfs.fat made.
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "fat/diskette_builder.h"
#include "image/format.h"
#include "support/disk_images.h"

namespace {

struct File {
    std::string name11;  // the record's 11 name bytes
    std::string data;
};

std::string record_of(const File& file) {
    std::string record(FILE_RECORD_SIZE, '\0');
    record.replace(RECORD_NAME, RECORD_NAME_BYTES + RECORD_EXTENSION_BYTES, file.name11);
    record[RECORD_ATTRIBUTES] = 0x20;
    store_le16(reinterpret_cast<uint8_t*>(&record[RECORD_DATE]), 0x1CBF);  // 1994-05-31
    store_le32(reinterpret_cast<uint8_t*>(&record[RECORD_SIZE]), static_cast<uint32_t>(file.data.size()));
    return record;
}

// Builds the diskette in memory from the boot sector of `formatted`; every
// sector of the system area must come exactly once, inside it, before the
// data area.
std::string build(const std::string& formatted, const std::vector<File>& files) {
    const std::string boot = read_host_file(formatted).substr(0, SECTOR_BYTES);
    BootParams params;
    read_boot_params(reinterpret_cast<const uint8_t*>(boot.data()), &params);
    EXPECT_EQ(diskette_geometry_fault(params), DISKETTE_GEOMETRY_OK);
    std::string disk(static_cast<size_t>(params.total_sectors) * params.bytes_per_sector, '\0');
    std::map<uint64_t, int> handed;
    static DisketteBuilder builder;
    auto drain = [&] {
        DisketteSector sector;
        while (diskette_next_sector(&builder, &sector)) {
            EXPECT_EQ(sector.offset % params.bytes_per_sector, 0u);
            EXPECT_LT(sector.offset, static_cast<uint64_t>(params.data_start) * params.bytes_per_sector);
            handed[sector.offset]++;
            memcpy(&disk[sector.offset], sector.bytes, builder.sector_bytes);
        }
    };
    diskette_start(&builder, params, reinterpret_cast<const uint8_t*>(boot.data()));
    drain();
    EXPECT_EQ(handed.size(), 1u) << "the boot sector comes first, alone";
    uint64_t next = static_cast<uint64_t>(params.data_start) * params.bytes_per_sector;
    for (const File& file : files) {
        const std::string record = record_of(file);
        DisketteFile placed;
        diskette_add_file(&builder, reinterpret_cast<const uint8_t*>(record.data()), &placed);
        EXPECT_EQ(placed.offset, next) << file.name11 << ": files lie contiguously in image order";
        memcpy(&disk[placed.offset], file.data.data(), file.data.size());
        next += static_cast<uint64_t>(placed.clusters) * params.sectors_per_cluster * params.bytes_per_sector;
        drain();
    }
    diskette_end_files(&builder);
    drain();
    EXPECT_EQ(handed.size(), static_cast<size_t>(params.data_start));
    for (const auto& [offset, count] : handed) {
        EXPECT_EQ(count, 1) << "sector at " << offset;
    }
    return disk;
}

TEST(DisketteBuilder, InMemoryDisketteIsSoundAndHoldsTheFilesInOrder) {
    struct Case {
        const char* what;
        uint32_t kib;
        std::vector<std::string> mkfs;
        size_t files;
        bool label_fits;
        bool label_dropped;
    };
    const std::vector<Case> cases = {
        {"1.44 MB, a label", 1440, {"-n", "BUILT"}, 20, true, false},
        {"360 KB, two sectors a cluster, no label", 360, {}, 3, false, false},
        {"one FAT, 1024-byte sectors", 1440, {"-f", "1", "-S", "1024", "-n", "BIG SECTORS"}, 5, true, false},
        // A FAT of two 4096-byte sectors: the second reaches past the largest FAT12 FAT.
        {"4096-byte sectors, a FAT of two", 12288, {"-S", "4096", "-s", "1", "-F", "12", "-n", "LARGE"}, 5, true, false},
        // 16 entries fill the one root sector: no room is left for the label.
        {"a root the files fill", 720, {"-r", "16", "-n", "NO ROOM"}, 16, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        const std::string formatted = dir.file("formatted.img");
        make_fat_image(formatted, c.kib, c.mkfs);
        std::vector<File> files;
        for (size_t i = 0; i < c.files; ++i) {
            const std::string index = std::to_string(i);  // the 11-byte record name, "F12    BIN"
            const std::string name = "F" + index + std::string(7 - index.size(), ' ') + "BIN";
            files.push_back({name, patterned_bytes(i * 700 % 5000, static_cast<uint32_t>(i))});
        }
        const std::string built = dir.file("built.img");
        write_host_file(built, build(formatted, files));

        std::string report;
        std::string errors;
        const bool sound = run_tool({"fsck.fat", "-n", built}, &report, &errors);
        if (c.label_dropped) {
            // The label named in the boot sector has no entry: all fsck.fat says.
            EXPECT_NE(report.find("but there is no volume label in root directory"), std::string::npos) << report;
        } else {
            EXPECT_TRUE(sound) << report << errors;
        }
        const std::vector<MdirEntry> listed = mdir_root(built);
        ASSERT_EQ(listed.size(), files.size());
        for (size_t i = 0; i < files.size(); ++i) {
            const std::string name = "F" + std::to_string(i) + ".BIN";
            EXPECT_EQ(listed[i].name, name);
            EXPECT_EQ(mtype(built, name), files[i].data) << name;
        }
        std::string volume;
        run_tool({"mlabel", "-s", "-i", built, "::"}, &volume);
        EXPECT_EQ(volume.find("Volume label is") != std::string::npos, c.label_fits) << volume;
    }
}

}  // namespace
