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

#include "fat/boot_params.h"
#include "image/format.h"
#include "support/disk_images.h"

bool contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    size_t start = 0;
    // A line feed at the very end adds no empty line, but two in a row do: a, LF, LF, b, LF gives
    // "a", "" and "b".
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

ToolResult parse_json(const std::string& json, const std::string& path, const std::string& script) {
    write_host_file(path, json);
    return run_program({"python3", "-c",
                        "import json,sys\n"
                        "d=json.loads(open(sys.argv[1],'rb').read().decode('utf-8'))\n" +
                            script,
                        path});
}

void capture(const std::string& diskette, const std::string& image) {
    const ToolResult r = run_program({QVTBOOT_BINARY, "A:", image, "/B"}, {"QVTBOOT_DRIVE_A=" + diskette});
    ASSERT_EQ(r.status, 0) << "qvtboot A: " << image << " /B on " << diskette << "\n" << r.out << r.err;
}

bool can_boot_syslinux() {
    return run_tool({"sh", "-c", "command -v qemu-system-i386 && command -v syslinux"});
}

std::string boot_to_prompt(const std::string& diskette) {
    return read_until({"qemu-system-i386", "-display", "none", "-serial", "stdio", "-monitor", "none", "-no-reboot",
                       "-m", "32", "-boot", "a", "-drive", "file=" + diskette + ",format=raw,if=floppy"},
                      "boot:", 30000);
}

void capture_syslinux(const std::string& diskette, const std::string& image) {
    make_fat_image(diskette, 1440);
    must_run({"syslinux", "--install", diskette});
    // The loader speaks on the serial line only when its configuration,
    // read from the root, says so.
    add_file(diskette, "SYSLINUX.CFG", "SERIAL 0 115200\nPROMPT 1\nTIMEOUT 0\n");
    capture(diskette, image);
}

void add_dated_file(const std::string& diskette, const SampleFile& file) {
    char host_name[] = "/tmp/qvtimage-file-XXXXXX";
    const int fd = mkstemp(host_name);
    ASSERT_GE(fd, 0);
    close(fd);
    write_host_file(host_name, file.contents);
    // The date is set after the contents, since writing would renew it, and before mcopy, whose -m
    // carries it over.
    must_run({"touch", "-d", file.stamp, host_name});
    must_run({"mcopy", "-m", "-i", diskette, host_name, "::" + file.dos_name});
    unlink(host_name);
    if (!file.attributes.empty()) {
        set_attributes(diskette, file.dos_name, file.attributes);
    }
}

// Each byte passes through uint8_t, as a plain char of 0x80 or more may be negative and would fill
// the upper bits. at + 3 must lie inside the string.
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
    std::string sector(SECTOR_BYTES, '\0');
    sector[SECTOR_JUMP] = static_cast<char>(SHORT_JUMP);
    sector[SECTOR_JUMP_DISPLACEMENT] = 0x3C;
    sector[SECTOR_JUMP_DISPLACEMENT + 1] = static_cast<char>(0x90);  // nop
    sector.replace(BPB_OEM_NAME, BPB_OEM_NAME_BYTES, "HANDMADE");
    put_le16(&sector, BPB_BYTES_PER_SECTOR, 512);
    sector[BPB_SECTORS_PER_CLUSTER] = 1;
    put_le16(&sector, BPB_RESERVED_SECTORS, 1);
    sector[BPB_FAT_COUNT] = 2;
    put_le16(&sector, BPB_ROOT_ENTRIES, 224);
    put_le16(&sector, BPB_TOTAL_SECTORS_16, 2880);
    sector[BPB_MEDIA] = static_cast<char>(0xF0);
    put_le16(&sector, BPB_SECTORS_PER_FAT_16, 9);
    put_le16(&sector, 24, 18);  // sectors per track
    put_le16(&sector, 26, 2);   // heads
    sector[SECTOR_EXTENDED_SIGNATURE] = static_cast<char>(EXTENDED_SIGNATURE);
    sector.replace(EXTENDED_BLOCK_FAT16 + EXTENDED_SERIAL_AT, 4, "\x78\x56\x34\x12");
    sector.replace(EXTENDED_BLOCK_FAT16 + EXTENDED_LABEL_AT, EXTENDED_LABEL_BYTES, "HAND LABEL ");
    sector.replace(SECTOR_FILE_SYSTEM_TYPE, SECTOR_FILE_SYSTEM_TYPE_BYTES, FAT12_TYPE_TEXT);
    put_le16(&sector, SECTOR_SIGNATURE, BOOT_SIGNATURE);
    return sector;
}

std::string hand_image(const std::string& sector, uint8_t type, const std::vector<HandRecord>& records) {
    std::string image = sector;
    image.push_back(static_cast<char>(type));
    for (const HandRecord& r : records) {
        std::string record(FILE_RECORD_SIZE, '\0');
        // name11 must have exactly 11 bytes, or replace changes the record's length and shifts the
        // fields behind the name.
        record.replace(RECORD_NAME, RECORD_NAME_BYTES + RECORD_EXTENSION_BYTES, r.name11);
        record[RECORD_ATTRIBUTES] = static_cast<char>(r.attributes);
        put_le16(&record, RECORD_TIME, r.time);
        put_le16(&record, RECORD_DATE, r.date);
        store_le32(reinterpret_cast<uint8_t*>(&record[RECORD_SIZE]), static_cast<uint32_t>(r.data.size()));
        image += record + r.data;
    }
    return image;
}
