#include "qvtimage/tool_run.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "support/disk_images.h"



bool contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) {
            end = text.size();
        }
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

ToolResult qvtimage(const std::vector<std::string>& arguments) {
    std::vector<std::string> argv{QVTIMAGE_BINARY};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    return run_program(argv);
}

void capture(const std::string& diskette, const std::string& image) {
    const ToolResult r = run_program({QVTBOOT_BINARY, "A:", image, "/B"}, {"QVTBOOT_DRIVE_A=" + diskette});
    ASSERT_EQ(r.status, 0) << "qvtboot A: " << image << " /B on " << diskette << "\n" << r.out << r.err;
    // qvtboot upper-cases its arguments; a new file takes the name as given.
    std::string made = image;
    for (size_t i = image.rfind('/') + 1; i < made.size(); ++i) {
        made[i] = static_cast<char>(toupper(static_cast<unsigned char>(made[i])));
    }
    if (made != image) {
        ASSERT_EQ(rename(made.c_str(), image.c_str()), 0) << made;
    }
}

void add_dated_file(const std::string& diskette, const SampleFile& file) {
    char host_name[] = "/tmp/qvtimage-file-XXXXXX";
    const int fd = mkstemp(host_name);
    ASSERT_GE(fd, 0);
    close(fd);
    write_host_file(host_name, file.contents);
    must_run({"touch", "-d", file.stamp, host_name});
    must_run({"mcopy", "-m", "-i", diskette, host_name, "::" + file.dos_name});
    unlink(host_name);
    if (!file.attributes.empty()) {
        set_attributes(diskette, file.dos_name, file.attributes);
    }
}

uint32_t le32(const std::string& bytes, size_t at) {
    return static_cast<uint32_t>(static_cast<uint8_t>(bytes[at])) |
           static_cast<uint32_t>(static_cast<uint8_t>(bytes[at + 1])) << 8 |
           static_cast<uint32_t>(static_cast<uint8_t>(bytes[at + 2])) << 16 |
           static_cast<uint32_t>(static_cast<uint8_t>(bytes[at + 3])) << 24;
}

uint16_t le16(const std::string& bytes, size_t at) {
    return static_cast<uint16_t>(static_cast<uint8_t>(bytes[at]) | static_cast<uint8_t>(bytes[at + 1]) << 8);
}

void put_le16(std::string* bytes, size_t at, uint16_t value) {
    (*bytes)[at] = static_cast<char>(value & 0xFF);
    (*bytes)[at + 1] = static_cast<char>(value >> 8);
}

std::string floppy_sector() {
    std::string sector(512, '\0');
    sector[0] = static_cast<char>(0xEB);
    sector[1] = 0x3C;
    sector[2] = static_cast<char>(0x90);
    sector.replace(3, 8, "HANDMADE");
    put_le16(&sector, 11, 512);  // bytes per sector
    sector[13] = 1;              // sectors per cluster
    put_le16(&sector, 14, 1);    // reserved
    sector[16] = 2;              // FATs
    put_le16(&sector, 17, 224);  // root entries
    put_le16(&sector, 19, 2880);
    sector[21] = static_cast<char>(0xF0);
    put_le16(&sector, 22, 9);    // sectors per FAT
    put_le16(&sector, 24, 18);
    put_le16(&sector, 26, 2);
    sector[38] = 0x29;
    sector.replace(39, 4, "\x78\x56\x34\x12");
    sector.replace(43, 11, "HAND LABEL ");
    sector.replace(54, 8, "FAT12   ");
    sector[510] = 0x55;
    sector[511] = static_cast<char>(0xAA);
    return sector;
}

std::string hand_image(const std::string& sector, uint8_t type, const std::vector<HandRecord>& records) {
    std::string image = sector;
    image.push_back(static_cast<char>(type));
    for (const HandRecord& r : records) {
        std::string record(32, '\0');
        record.replace(0, 11, r.name11);
        record[11] = static_cast<char>(r.attributes);
        put_le16(&record, 22, r.time);
        put_le16(&record, 24, r.date);
        const uint32_t size = static_cast<uint32_t>(r.data.size());
        for (int i = 0; i < 4; ++i) {
            record[28 + i] = static_cast<char>(size >> (8 * i));
        }
        image += record + r.data;
    }
    return image;
}
