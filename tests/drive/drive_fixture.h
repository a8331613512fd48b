// The DOS drive tests' shared parts: the drive under test, searches and
// reads of it to their ends, the layout of a sound image read by the test
// itself and the FAT links it patches, and the fixture every test starts from.
#pragma once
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


constexpr uint8_t SEARCH_WITH_DIRECTORIES = 0x37;

// The drive under test. A run holds its drive open throughout; here every
// new source and every search stands for a new run, which opens it anew.
inline Drive drive{-1, FAT_NO_DRIVE, {}, {}};
inline std::string drive_source;

inline int open_source(const std::string& path) { return open(path.c_str(), O_RDONLY | O_CLOEXEC); }

inline void reopen_drive() {
    drive_close(&drive);
    drive_open(&drive, open_source(drive_source));
}

inline void use_drive(const std::string& path) {
    drive_source = path;
    reopen_drive();
}

// The source's FAT volume as a mount of its own sees it.
inline FatMount mount_source(const std::string& path, FatVolume* volume) {
    return fat_mount(open_source(path), volume);
}

struct Found {
    std::string name;
    uint8_t attribute;
    uint16_t time;
    uint16_t date;
    uint32_t size;
};

inline std::vector<Found> search_all(const std::string& pattern, uint8_t attributes, size_t limit = 200000) {
    std::vector<Found> found;
    FindRecord record;
    memset(&record, 0xAA, sizeof record);
    reopen_drive();
    bool more = drive_find_first(&drive, pattern.c_str(), attributes, &record) == DOS_OK;
    while (more && found.size() < limit) {
        const char* name = reinterpret_cast<const char*>(record.bytes + FIND_NAME);
        found.push_back({std::string(name, strnlen(name, FIND_NAME_BYTES)), record.bytes[FIND_ATTRIBUTE],
                         load_le16(record.bytes + FIND_TIME), load_le16(record.bytes + FIND_DATE),
                         load_le32(record.bytes + FIND_SIZE)});
        more = drive_find_next(&drive, &record) == DOS_OK;
    }
    return found;
}

inline std::vector<std::string> names_of(const std::vector<Found>& found) {
    std::vector<std::string> names;
    for (const Found& f : found) {
        names.push_back(f.name);
    }
    return names;
}

struct SourceRead {
    uint16_t open_status = DOS_OK;
    uint16_t read_status = DOS_OK;
    std::string bytes;
};

// Opens and reads a root file to its end in requests of `chunk` bytes.
inline SourceRead read_source(const std::string& name, uint16_t chunk = 65535) {
    SourceRead result;
    DriveFile file;
    result.open_status = drive_file_open(&drive, name.c_str(), &file);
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
        if (done < chunk) {
            break;
        }
    }
    EXPECT_EQ(drive_file_close(&file), DOS_OK);
    return result;
}

inline std::string decoded_date(uint16_t date) {
    char text[16];
    snprintf(text, sizeof text, "%04u-%02u-%02u", 1980u + (date >> 9), (date >> 5) & 15u, date & 31u);
    return text;
}

inline std::string decoded_time(uint16_t time) {
    char text[8];
    snprintf(text, sizeof text, "%02u:%02u", time >> 11, (time >> 5) & 63u);
    return text;
}

// Geometry of a sound image, read from its boot sector by the test itself.
struct Layout {
    uint32_t bytes_per_sector;
    uint32_t cluster_bytes;
    uint64_t fat;
    uint64_t root;  // FAT12/16
    uint64_t data;
    uint32_t root_cluster;  // FAT32
};

inline Layout layout_of(const std::string& image) {
    std::string boot = read_host_file(image).substr(0, 512);
    const uint8_t* b = reinterpret_cast<const uint8_t*>(boot.data());
    Layout l{};
    l.bytes_per_sector = load_le16(b + 11);
    l.cluster_bytes = l.bytes_per_sector * b[13];
    uint32_t fat_sectors = load_le16(b + 22) != 0 ? load_le16(b + 22) : load_le32(b + 36);
    l.fat = uint64_t{load_le16(b + 14)} * l.bytes_per_sector;
    l.root = l.fat + uint64_t{b[16]} * fat_sectors * l.bytes_per_sector;
    uint64_t root_bytes = uint64_t{load_le16(b + 17)} * 32;
    l.data = l.root + (root_bytes + l.bytes_per_sector - 1) / l.bytes_per_sector * l.bytes_per_sector;
    l.root_cluster = load_le32(b + 44);
    return l;
}

inline std::string le16(uint16_t v) { return std::string{static_cast<char>(v), static_cast<char>(v >> 8)}; }
inline std::string le32(uint32_t v) { return le16(static_cast<uint16_t>(v)) + le16(static_cast<uint16_t>(v >> 16)); }

// FAT12 link of `cluster`, written into the first FAT.
inline void set_fat12(const std::string& image, const Layout& l, uint32_t cluster, uint16_t value) {
    std::string bytes = read_host_file(image);
    uint64_t at = l.fat + cluster + cluster / 2;
    uint16_t pair = static_cast<uint16_t>(static_cast<uint8_t>(bytes[at]) | (static_cast<uint8_t>(bytes[at + 1]) << 8));
    pair = (cluster & 1) != 0 ? static_cast<uint16_t>((pair & 0x000F) | (value << 4))
                              : static_cast<uint16_t>((pair & 0xF000) | (value & 0x0FFF));
    patch_bytes(image, at, le16(pair));
}

inline void set_fat32(const std::string& image, const Layout& l, uint32_t cluster, uint32_t value) {
    patch_bytes(image, l.fat + uint64_t{cluster} * 4, le32(value));
}

// Byte offset of the root entry whose 11-byte name is `name`, in a fixed root.
inline uint64_t root_entry_offset(const std::string& image, const Layout& l, const std::string& name) {
    std::string bytes = read_host_file(image);
    for (uint64_t at = l.root; at < l.data; at += 32) {
        if (bytes.compare(at, 11, name) == 0) {
            return at;
        }
    }
    ADD_FAILURE() << "no entry " << name;
    return 0;
}

// Every test starts with a drive of no source and no search behind it.
class DosDrive : public ::testing::Test {
protected:
    void SetUp() override { drive_open(&drive, -1); }
    void TearDown() override { drive_close(&drive); }
    TempDir dir;
};
