// A FAT32 diskette holding a file of 4 GiB - 1 bytes, the largest FAT can
// hold: its image is 4,294,967,840 bytes, past what 32 bits can count, and
// the report must give that length. The diskette stays sparse (its file is
// one cluster chain of zeros, written into the FAT here), and the image goes
// to a tmpfs, so the run neither fills the disk nor waits for it.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <string>
#include <vector>

#include "support/disk_images.h"
#include "support/qvtboot_run.h"

namespace {

constexpr uint32_t DISKETTE_KIB = 4260000;  // room for the file's 131,072 clusters and more
constexpr uint32_t LARGEST_FILE = 0xFFFFFFFF;
constexpr uint64_t IMAGE_BYTES = 513 + 32 + static_cast<uint64_t>(LARGEST_FILE);
constexpr uint32_t FIRST_FILE_CLUSTER = 3;  // cluster 2 holds the root directory
constexpr uint32_t END_OF_CHAIN = 0x0FFFFFFF;
constexpr const char* TMPFS_OPTIONS = "size=4200m";

uint32_t le16(const uint8_t* p) { return p[0] | p[1] << 8; }
uint32_t le32(const uint8_t* p) { return le16(p) | le16(p + 2) << 16; }
void put32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

std::string read_start(const std::string& path, size_t count) {
    std::string bytes(count, '\0');
    const int fd = open(path.c_str(), O_RDONLY);
    const ssize_t got = fd < 0 ? -1 : pread(fd, bytes.data(), count, 0);
    if (fd >= 0) close(fd);
    bytes.resize(got < 0 ? 0 : static_cast<size_t>(got));
    return bytes;
}

// Puts a root-directory file of `size` zero bytes on a fresh FAT32 image:
// its chain in every FAT, its entry first in the root directory.
bool add_sparse_file(const std::string& disk, uint32_t size) {
    const int fd = open(disk.c_str(), O_RDWR);
    if (fd < 0) return false;
    uint8_t sector[512];
    bool ok = pread(fd, sector, sizeof sector, 0) == static_cast<ssize_t>(sizeof sector);
    const uint32_t bytes_per_sector = le16(sector + 11);
    const uint32_t sectors_per_cluster = sector[13];
    const uint32_t reserved = le16(sector + 14);
    const uint32_t fats = sector[16];
    const uint32_t fat_sectors = le32(sector + 36);
    const uint32_t root_cluster = le32(sector + 44);
    const uint32_t cluster_bytes = bytes_per_sector * sectors_per_cluster;
    const uint32_t clusters = static_cast<uint32_t>((static_cast<uint64_t>(size) + cluster_bytes - 1) / cluster_bytes);
    std::vector<uint8_t> chain(static_cast<size_t>(clusters) * 4);
    for (uint32_t i = 0; i < clusters; ++i) {
        put32(&chain[i * 4], i + 1 == clusters ? END_OF_CHAIN : FIRST_FILE_CLUSTER + i + 1);
    }
    for (uint32_t f = 0; f < fats && ok; ++f) {
        const uint64_t fat = (static_cast<uint64_t>(reserved) + f * fat_sectors) * bytes_per_sector;
        ok = pwrite(fd, chain.data(), chain.size(), static_cast<off_t>(fat + FIRST_FILE_CLUSTER * 4)) ==
             static_cast<ssize_t>(chain.size());
    }
    uint8_t entry[32] = {'B', 'I', 'G', ' ', ' ', ' ', ' ', ' ', 'B', 'I', 'N', 0x20};
    entry[20] = static_cast<uint8_t>(FIRST_FILE_CLUSTER >> 16);
    entry[26] = static_cast<uint8_t>(FIRST_FILE_CLUSTER);
    put32(entry + 28, size);
    const uint64_t data = (static_cast<uint64_t>(reserved) + fats * fat_sectors) * bytes_per_sector;
    const uint64_t root = data + static_cast<uint64_t>(root_cluster - 2) * cluster_bytes;
    ok = ok && pwrite(fd, entry, sizeof entry, static_cast<off_t>(root)) == static_cast<ssize_t>(sizeof entry);
    return close(fd) == 0 && ok;
}

TEST(LargestFile, ReportGivesTheWholeImageLength) {
    TempDir dir;
    const std::string disk = dir.file("fat32.img");
    make_fat_image(disk, DISKETTE_KIB, {"-F", "32", "-s", "64"});
    ASSERT_TRUE(add_sparse_file(disk, LARGEST_FILE));
    const std::string images = dir.file("images");
    mkdir(images.c_str(), 0755);
    if (mount("tmpfs", images.c_str(), "tmpfs", 0, TMPFS_OPTIONS) != 0) {
        GTEST_SKIP() << "this machine cannot mount a tmpfs here";
    }
    const std::string image = images + "/BIG.QVT";
    const QvtbootResult r = run_qvtboot({"A:", image}, {"QVTBOOT_DRIVE_A=" + disk});
    struct stat status {};
    const bool made = stat(image.c_str(), &status) == 0;
    const std::string header = made ? read_start(image, 513 + 32) : "";
    unlink(image.c_str());
    umount2(images.c_str(), MNT_DETACH);

    EXPECT_EQ(r.status, 0) << r.output;
    ASSERT_TRUE(made);
    EXPECT_EQ(static_cast<uint64_t>(status.st_size), IMAGE_BYTES);
    ASSERT_EQ(header.size(), 513u + 32);
    EXPECT_EQ(header.substr(513, 11), "BIG     BIN");
    EXPECT_EQ(le32(reinterpret_cast<const uint8_t*>(header.data()) + 513 + 28), LARGEST_FILE);
    EXPECT_NE(r.output.find("\n4294967840 Bytes Copied in 1 files\n"), std::string::npos) << r.output;
}

}  // namespace
