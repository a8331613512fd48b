// qvtimage on inputs no capture makes and a careless or hostile user gives
// it: huge sparse images, geometries no diskette has, a FIFO as the source,
// path bytes that are no UTF-8, and a root as large as FAT allows.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>

#include <gtest/gtest.h>

#include "qvtimage/tool_run.h"
#include "support/disk_images.h"
#include "support/process.h"
#include "support/qvtboot_run.h"

namespace {

constexpr uint64_t GIB = 1024ull * 1024 * 1024;
constexpr long PEAK_RSS_LIMIT_KIB = 16 * 1024;
// Long enough for any sound run on this machine, short enough that a walk of
// every 32 bytes of 16 GiB is killed rather than waited for.
constexpr int HUGE_RUN_TIMEOUT_MS = 20000;

struct MeasuredRun {
    ToolResult result;
    long peak_rss_kib = -1;
};

// qvtimage under /usr/bin/time, which gives the child's peak resident set.
MeasuredRun measured_qvtimage(const std::vector<std::string>& arguments, const TempDir& dir, int timeout_ms) {
    MeasuredRun run;
    const std::string rss_file = dir.file("rss.txt");
    std::vector<std::string> argv{"/usr/bin/time", "-f", "%M", "-o", rss_file, QVTIMAGE_BINARY};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    run.result = run_program(argv, {}, timeout_ms);
    const std::vector<std::string> lines = lines_of(read_host_file(rss_file));
    if (!lines.empty()) {
        run.peak_rss_kib = std::stol(lines.back());
    }
    return run;
}

// Memory stays flat in the image's size: below 16 MiB, or, where a sanitizer
// sets a higher floor, within 8 MiB of what the smallest image takes.
long rss_limit_kib(const TempDir& dir) {
    const std::string small = dir.file("small.qvt");
    write_host_file(small, hand_image(floppy_sector(), 1, {}));
    const MeasuredRun baseline = measured_qvtimage({"list", small}, dir, 60000);
    EXPECT_EQ(baseline.result.status, 0) << baseline.result.err;
    return std::max(PEAK_RSS_LIMIT_KIB, baseline.peak_rss_kib + 8 * 1024);
}

TEST(HugeImage, ASparseImageIsRefusedAtItsFirstRecordInLittleMemory) {
    TempDir dir;
    const long limit = rss_limit_kib(dir);
    // A sound header, then 16 GiB of zeros that take no disk.
    const std::string image = dir.file("sparse.qvt");
    write_host_file(image, hand_image(floppy_sector(), 1, {}));
    truncate_file(image, 16 * GIB);
    const std::string stop = "file 1 at offset 513: no capture writes such a record; the walk stops here";

    MeasuredRun run = measured_qvtimage({"list", image}, dir, HUGE_RUN_TIMEOUT_MS);
    EXPECT_EQ(run.result.status, 2) << run.result.err;
    EXPECT_TRUE(contains(run.result.err, "file 1 () at offset 513: the name holds byte 0x00")) << run.result.err;
    EXPECT_TRUE(contains(run.result.err, stop)) << run.result.err;
    EXPECT_LE(lines_of(run.result.err).size(), 4u) << run.result.err;
    EXPECT_LT(run.peak_rss_kib, limit);

    run = measured_qvtimage({"verify", image}, dir, HUGE_RUN_TIMEOUT_MS);
    EXPECT_EQ(run.result.status, 1) << run.result.out << run.result.err;
    EXPECT_TRUE(contains(run.result.out, stop)) << run.result.out;
    EXPECT_TRUE(contains(run.result.out, image + ": FAILED, 2 findings")) << run.result.out;
    EXPECT_LT(run.peak_rss_kib, limit);

    // A sound record of 4 GiB - 1 bytes of zeros first: walked over in
    // little memory, and the walk stops at the zeros behind it.
    write_host_file(image, hand_image(floppy_sector(), 1, {{"BIG     BIN", 0x20, 0, 0x21, ""}}));
    patch_bytes(image, 513 + 28, "\xff\xff\xff\xff");
    truncate_file(image, 16 * GIB);
    run = measured_qvtimage({"verify", image}, dir, HUGE_RUN_TIMEOUT_MS);
    EXPECT_EQ(run.result.status, 1) << run.result.out << run.result.err;
    EXPECT_TRUE(contains(run.result.out,
                         "file 2 at offset 4294967840: no capture writes such a record; the walk stops here"))
        << run.result.out;
    EXPECT_LT(run.peak_rss_kib, limit);
}

TEST(HugeImage, AStreamOfZerosIsReadNoFurtherThanItsFirstRecord) {
    TempDir dir;
    const long limit = rss_limit_kib(dir);
    // /dev/zero never ends; its first record already cannot be a file.
    const MeasuredRun run = measured_qvtimage({"verify", "/dev/zero"}, dir, HUGE_RUN_TIMEOUT_MS);
    EXPECT_EQ(run.result.status, 1) << run.result.out << run.result.err;
    EXPECT_TRUE(contains(run.result.out, "boot sector byte 0 is 0x00")) << run.result.out;
    EXPECT_TRUE(contains(run.result.out, "file 1 at offset 513: no capture writes such a record; the walk stops here"))
        << run.result.out;
    EXPECT_LT(run.peak_rss_kib, limit);
}

TEST(HugeImage, ARecordNoCaptureMakesIsNamedSoWhateverSizeItClaims) {
    TempDir dir;
    // Behind a sound header, 200,000 bytes of 'y': the first record has
    // reserved bytes that are not zero and claims 2,038,004,089 bytes. A
    // stream is read no further than that record, so its size says nothing
    // about how much follows.
    const std::string image = dir.file("yes.qvt");
    write_host_file(image, hand_image(floppy_sector(), 1, {}) + std::string(200000, 'y'));
    const std::string stop = "file 1 at offset 513: no capture writes such a record; the walk stops here";
    const std::vector<std::vector<std::string>> runs = {
        {QVTIMAGE_BINARY, "verify", image},
        {"/bin/sh", "-c", "cat \"$1\" | \"$0\" verify /dev/stdin", QVTIMAGE_BINARY, image}};
    for (const std::vector<std::string>& argv : runs) {
        SCOPED_TRACE(argv.back());
        const ToolResult r = run_program(argv, {}, HUGE_RUN_TIMEOUT_MS);
        EXPECT_EQ(r.status, 1) << r.out << r.err;
        EXPECT_TRUE(contains(r.out, "file 1 (yyyyyyyy.yyy) at offset 513: reserved byte 12 of the record is 0x79, not 0"))
            << r.out;
        EXPECT_TRUE(contains(r.out, stop)) << r.out;
        EXPECT_FALSE(contains(r.out, "truncated")) << r.out;
    }
}

TEST(HugeImage, MoreRecordsThanARootCanHoldEndTheWalk) {
    TempDir dir;
    // 65,537 sound records of empty files, then a broken one that the walk
    // never reaches.
    std::string image = hand_image(floppy_sector(), 1, {});
    std::string record(32, '\0');
    record.replace(0, 11, "F          ");
    record[11] = 0x20;
    for (uint32_t i = 0; i <= 65536; ++i) {
        char name[9];
        snprintf(name, sizeof name, "%08X", i);
        record.replace(0, 8, name);
        image += record;
    }
    image += std::string(32, '\0');
    write_host_file(dir.file("many.qvt"), image);
    const ToolResult r = qvtimage({"verify", dir.file("many.qvt")});
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(contains(r.out, "file 65537 at offset 2097665: more files than a FAT root directory can hold (65536); "
                                "the walk stops here"))
        << r.out;
    EXPECT_FALSE(contains(r.out, "byte 0x00")) << r.out;
    EXPECT_EQ(lines_of(r.out).size(), 2u) << r.out;
}

TEST(ListJson, IsValidUtf8WhateverBytesThePathHolds) {
    TempDir dir;
    const std::string floppy = dir.file("floppy.img");
    make_fat_image(floppy, 1440);
    add_file(floppy, "ONE.TXT", "one");
    // 0xFF and ESC, a lone continuation byte, a cut sequence and an overlong
    // slash, around a sound two-byte character.
    const std::string odd = dir.file("p\xff\x1b\x80-\xc3\xa9-\xe2\x82-\xc0\xaf.qvt");
    capture(floppy, dir.file("ONE.QVT"));
    ASSERT_EQ(rename(dir.file("ONE.QVT").c_str(), odd.c_str()), 0);
    const ToolResult r = qvtimage({"list", "--json", odd});
    ASSERT_EQ(r.status, 0) << r.err;
    const ToolResult parsed =
        parse_json(r.out, dir.file("list.json"), "print(ascii(d['image'].rsplit('/',1)[1]),d['files'][0]['name'])\n");
    ASSERT_EQ(parsed.status, 0) << parsed.err << r.out;
    EXPECT_EQ(parsed.out, "'p\\ufffd\\x1b\\ufffd-\\xe9-\\ufffd\\ufffd-\\ufffd\\ufffd.qvt' ONE.TXT\n");
}

TEST(VerifyAgainst, AFifoOrACharacterDeviceIsRefusedWithoutWaiting) {
    TempDir dir;
    const std::string floppy = dir.file("floppy.img");
    make_fat_image(floppy, 1440);
    add_file(floppy, "ONE.TXT", "one");
    capture(floppy, dir.file("ONE.QVT"));
    const std::string fifo = dir.file("source.fifo");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    for (const std::string& source : {fifo, std::string("/dev/null")}) {
        SCOPED_TRACE(source);
        // No writer ever comes: a blocking open would wait for ever.
        const ToolResult r = run_program({QVTIMAGE_BINARY, "verify", dir.file("ONE.QVT"), "--against", source}, {},
                                         10000);
        EXPECT_EQ(r.status, 2) << r.out << r.err;
        EXPECT_TRUE(contains(r.err, "qvtimage: " + source +
                                        ": not a disk image or device (a regular file or a block device)"))
            << r.err;
        EXPECT_EQ(r.out, "");
    }
}

// A boot sector with a FAT12 parameter block of the given geometry.
struct Geometry {
    const char* what;
    uint16_t bytes_per_sector;
    uint8_t sectors_per_cluster;
    uint16_t reserved;
    uint8_t fats;
    uint16_t root_entries;
    uint32_t total_sectors;
    uint16_t sectors_per_fat;
    const char* message;
};

std::string geometry_sector(const Geometry& g) {
    std::string sector = floppy_sector();
    put_le16(&sector, 11, g.bytes_per_sector);
    sector[13] = static_cast<char>(g.sectors_per_cluster);
    put_le16(&sector, 14, g.reserved);
    sector[16] = static_cast<char>(g.fats);
    put_le16(&sector, 17, g.root_entries);
    put_le16(&sector, 19, g.total_sectors <= 0xFFFF ? static_cast<uint16_t>(g.total_sectors) : 0);
    const uint32_t total32 = g.total_sectors <= 0xFFFF ? 0 : g.total_sectors;
    sector.replace(32, 4, std::string{static_cast<char>(total32), static_cast<char>(total32 >> 8),
                                      static_cast<char>(total32 >> 16), static_cast<char>(total32 >> 24)});
    put_le16(&sector, 22, g.sectors_per_fat);
    return sector;
}

TEST(Restore, RefusesAGeometryNoDisketteHasInLittleMemory) {
    // Each has at most 4,084 clusters, so the cluster count alone calls it
    // FAT12; each would make a "diskette" of hundreds of MiB or more.
    const Geometry refused[] = {
        {"2 FATs of 65,535 sectors of 4,096 bytes", 4096, 1, 1, 2, 224, 1 + 2 * 65535 + 2 + 100, 65535,
         "FATs of 65535 sectors; a FAT12 FAT never needs more than 2 of 4096 bytes"},
        {"16 FATs of 65,535 sectors of 4,096 bytes", 4096, 1, 1, 16, 224, 1 + 16u * 65535 + 2 + 100, 65535,
         "16 FATs; a FAT12 diskette has 1 or 2"},
        {"FATs of 13 sectors of 512 bytes", 512, 1, 1, 2, 224, 2880, 13,
         "FATs of 13 sectors; a FAT12 FAT never needs more than 12 of 512 bytes"},
        {"65,535 reserved sectors", 4096, 1, 65535, 2, 224, 65535 + 4 + 2 + 100, 2,
         "65641 sectors; a FAT12 diskette has at most 65535"},
        {"clusters of 128 sectors", 4096, 128, 1, 2, 224, 1 + 4 + 2 + 4000 * 128, 2,
         "512007 sectors; a FAT12 diskette has at most 65535"},
    };
    TempDir dir;
    const long limit = rss_limit_kib(dir);
    for (const Geometry& g : refused) {
        SCOPED_TRACE(g.what);
        TempDir work;
        const std::string image = work.file("in.qvt");
        write_host_file(image, hand_image(geometry_sector(g), 1, {}));
        const MeasuredRun run = measured_qvtimage({"restore", image, work.file("out.img")}, dir, 60000);
        EXPECT_EQ(run.result.status, 2) << run.result.out;
        EXPECT_TRUE(contains(run.result.err, g.message)) << run.result.err;
        EXPECT_LT(run.peak_rss_kib, limit);
        EXPECT_EQ(directory_names(work.path), std::vector<std::string>{"in.qvt"});
    }
    // About the largest geometry still taken: 65,535 sectors of 4,096 bytes
    // and a root of 511 whole sectors, written in pieces in little memory,
    // with more files than one piece of the root holds.
    const Geometry largest{"largest", 4096, 16, 1, 2, 65408, 65535, 2, ""};
    std::vector<HandRecord> files;
    for (int i = 0; i < 300; ++i) {
        char name[12];
        snprintf(name, sizeof name, "F%-7dTXT", i);
        files.push_back({name, 0x20, 0, 0x0021, patterned_bytes(static_cast<size_t>(i) * 97, i)});
    }
    TempDir work;
    const std::string image = work.file("in.qvt");
    write_host_file(image, hand_image(geometry_sector(largest), 1, files));
    const MeasuredRun run = measured_qvtimage({"restore", image, work.file("out.img")}, dir, 60000);
    EXPECT_EQ(run.result.status, 0) << run.result.err;
    EXPECT_LT(run.peak_rss_kib, limit);
    struct stat status;
    ASSERT_EQ(stat(work.file("out.img").c_str(), &status), 0);
    EXPECT_EQ(static_cast<uint64_t>(status.st_size), 65535ull * 4096);
    const ToolResult v = qvtimage({"verify", image, "--against", work.file("out.img")});
    EXPECT_EQ(v.status, 0) << v.out;
    EXPECT_EQ(mtype(work.file("out.img"), "F299.TXT"), patterned_bytes(299 * 97, 299));
}

TEST(VerifyAgainst, ARootOfThousandsOfFilesIsComparedFileByFile) {
    TempDir dir;
    // FAT32 with 512-byte clusters: the root is a chain of hundreds of them.
    const std::string disk = dir.file("many.img");
    make_fat_image(disk, 65536, {"-F", "32", "-s", "1"});
    const std::string files = dir.file("files");
    ASSERT_EQ(mkdir(files.c_str(), 0777), 0);
    constexpr int FILE_COUNT = 5000;
    std::vector<std::string> argv{"mcopy", "-i", disk};
    for (int i = 1; i <= FILE_COUNT; ++i) {
        const std::string name = files + "/F" + std::to_string(i) + ".TXT";
        write_host_file(name, "file " + std::to_string(i) + "\n");
        argv.push_back(name);
    }
    argv.push_back("::/");
    must_run(argv);
    capture(disk, dir.file("MANY.QVT"));
    ToolResult r = qvtimage({"verify", dir.file("MANY.QVT"), "--against", disk});
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_TRUE(contains(r.out, ": OK, 5000 files")) << r.out;

    // One data byte of file 4321 changed in the image: that file alone.
    std::string image = read_host_file(dir.file("MANY.QVT"));
    uint64_t at = 513;
    for (int i = 1; i < 4321; ++i) {
        at += 32 + le32(image, at + 28);
    }
    ASSERT_EQ(image.substr(at, 11), "F4321   TXT");
    image[at + 32] = 'X';
    write_host_file(dir.file("CHANGED.QVT"), image);
    // And one file more on the source, behind the last.
    add_file(disk, "LAST.TXT", "last\n");
    r = qvtimage({"verify", dir.file("CHANGED.QVT"), "--against", disk});
    EXPECT_EQ(r.status, 1);
    const std::vector<std::string> lines = lines_of(r.out);
    ASSERT_EQ(lines.size(), 3u) << r.out;
    EXPECT_TRUE(contains(lines[0], "file 4321 (F4321.TXT): 1 byte of data differs from the source's, the first at byte 0"))
        << r.out;
    EXPECT_TRUE(contains(lines[1], "the source's file 5001 (LAST.TXT) is missing from the image")) << r.out;
}

// Every signal whose default action ends the process, crash signals aside:
// each must take away what the run wrote.
std::vector<int> ending_signals() {
    std::vector<int> signals{SIGINT,  SIGTERM, SIGHUP, SIGQUIT, SIGUSR1, SIGUSR2,   SIGALRM,
                             SIGVTALRM, SIGPROF, SIGIO, SIGPWR, SIGXCPU, SIGSTKFLT};
    signals.push_back(SIGRTMIN);
    signals.push_back(SIGRTMAX);
    return signals;
}

// Starts qvtimage with its output on /dev/null (the ending signals at their
// default actions whatever the test runner ignores, and no core dumps, as
// every program a test starts); gives its pid.
pid_t spawn_qvtimage(std::vector<std::string> arguments) {
    arguments.insert(arguments.begin(), QVTIMAGE_BINARY);
    return start_program(arguments);
}

// True once `directory` holds the hidden temporary file of `name`, whose
// status is then in *status.
bool writing_beside(const std::string& directory, const std::string& name, struct stat* status) {
    for (const std::string& entry : lines_of(run_program({"ls", "-A", directory}).out)) {
        if (entry.rfind("." + name + ".", 0) == 0 && stat((directory + "/" + entry).c_str(), status) == 0) {
            return true;
        }
    }
    return false;
}

TEST(Extract, ASignalDuringTheWritesLeavesNothingBehind) {
    // A small file, then one of 3 GiB (sparse zeros in the image) that is
    // still being written when the signal comes: Ctrl-C, kill or a closed
    // terminal must not leave a cut BIG.BIN that looks like the whole file.
    TempDir dir;
    const std::string image = dir.file("big.qvt");
    std::string bytes = hand_image(floppy_sector(), 1, {HandRecord{"SMALL   TXT", 0x20, 0, 0x0021, "small"}});
    constexpr uint32_t BIG_BYTES = 0xC0000000u;
    std::string record(32, '\0');
    record.replace(0, 11, "BIG     BIN");
    record[11] = 0x20;
    put_le16(&record, 24, 0x0021);
    for (int i = 0; i < 4; ++i) {
        record[28 + i] = static_cast<char>(BIG_BYTES >> (8 * i));
    }
    bytes += record;
    write_host_file(image, bytes);
    truncate_file(image, bytes.size() + BIG_BYTES);

    for (const int signal_number : ending_signals()) {
        SCOPED_TRACE(strsignal(signal_number));
        const std::string out = dir.file("out");
        const pid_t pid = spawn_qvtimage({"extract", image, out});
        ASSERT_GT(pid, 0);
        // Wait until the big file has begun, beside its name.
        struct stat status {};
        for (int i = 0; i < 20000 && !(writing_beside(out, "BIG.BIN", &status) && status.st_size > 0); ++i) {
            const timespec pause{0, 1000000};
            nanosleep(&pause, nullptr);
        }
        EXPECT_GT(status.st_size, 0) << "the big file was never begun";
        kill(pid, signal_number);
        const int wait_status = wait_program(pid);
        EXPECT_TRUE(WIFSIGNALED(wait_status) && WTERMSIG(wait_status) == signal_number) << wait_status;
        // The directory that extract made is gone with everything in it.
        EXPECT_NE(stat(out.c_str(), &status), 0) << run_program({"ls", "-la", out}).out;
        run_program({"rm", "-rf", out});
    }
}

// A diskette of 65,535 sectors of 4,096 bytes with one file of `file_bytes`
// (sparse zeros in the image): restore takes a while to write it.
std::string big_restore_image(const TempDir& dir, uint32_t file_bytes) {
    const Geometry big{"big", 4096, 32, 1, 2, 512, 65535, 1, ""};
    const std::string image = dir.file("big.qvt");
    std::string bytes = hand_image(geometry_sector(big), 1, {});
    std::string record(32, '\0');
    record.replace(0, 11, "BIG     BIN");
    record[11] = 0x20;
    put_le16(&record, 24, 0x0021);
    for (int i = 0; i < 4; ++i) {
        record[28 + i] = static_cast<char>(file_bytes >> (8 * i));
    }
    bytes += record;
    write_host_file(image, bytes);
    truncate_file(image, bytes.size() + file_bytes);
    return image;
}

// Waits until a file in `directory` holds a MiB of data.
bool restore_begun(const std::string& directory) {
    for (int i = 0; i < 20000; ++i) {
        for (const std::string& name : lines_of(run_program({"ls", "-A", directory}).out)) {
            struct stat status {};
            if (stat((directory + "/" + name).c_str(), &status) == 0 && status.st_blocks * 512 > (1 << 20)) {
                return true;
            }
        }
    }
    return false;
}

TEST(Restore, ASignalDuringTheWritesLeavesNoTemporaryFile) {
    TempDir dir;
    const std::string image = big_restore_image(dir, 250u << 20);
    const std::string out = dir.file("out");
    ASSERT_EQ(mkdir(out.c_str(), 0777), 0);
    for (const int signal_number : ending_signals()) {
        SCOPED_TRACE(strsignal(signal_number));
        const pid_t pid = spawn_qvtimage({"restore", image, out + "/big.img"});
        ASSERT_GT(pid, 0);
        EXPECT_TRUE(restore_begun(out)) << "the diskette was never begun";
        kill(pid, signal_number);
        const int wait_status = wait_program(pid);
        EXPECT_TRUE(WIFSIGNALED(wait_status) && WTERMSIG(wait_status) == signal_number) << wait_status;
        EXPECT_EQ(run_program({"ls", "-A", out}).out, "");
        run_program({"sh", "-c", "rm -f \"$0\"/*", out});
    }
}

TEST(Create, ASignalDuringTheWritesLeavesNoTemporaryFile) {
    // The directory that extract would write of the big diskette's image,
    // its one file sparse zeros: create takes a while to copy it.
    TempDir dir;
    const std::string files = dir.file("files");
    ASSERT_EQ(mkdir(files.c_str(), 0777), 0);
    write_host_file(files + "/boot_sector.bin", geometry_sector({"big", 4096, 32, 1, 2, 512, 65535, 1, ""}));
    write_host_file(files + "/boot_image.txt", "boot-type extended\n0x20 2020-01-01 00:00:00 BIG.BIN\n");
    write_host_file(files + "/BIG.BIN", "");
    truncate_file(files + "/BIG.BIN", 250u << 20);
    const std::string out = dir.file("out");
    ASSERT_EQ(mkdir(out.c_str(), 0777), 0);
    for (const int signal_number : ending_signals()) {
        SCOPED_TRACE(strsignal(signal_number));
        const pid_t pid = spawn_qvtimage({"create", files, out + "/big.qvt"});
        ASSERT_GT(pid, 0);
        EXPECT_TRUE(restore_begun(out)) << "the image was never begun";
        kill(pid, signal_number);
        const int wait_status = wait_program(pid);
        EXPECT_TRUE(WIFSIGNALED(wait_status) && WTERMSIG(wait_status) == signal_number) << wait_status;
        EXPECT_EQ(run_program({"ls", "-A", out}).out, "");
        run_program({"sh", "-c", "rm -f \"$0\"/* \"$0\"/.??*", out});
    }
}

TEST(Restore, ATargetDirectoryRenamedMeanwhileKeepsNoTemporaryFile) {
    TempDir dir;
    const std::string image = big_restore_image(dir, 250u << 20);
    const std::string out = dir.file("out");
    const std::string moved = dir.file("moved");
    ASSERT_EQ(mkdir(out.c_str(), 0777), 0);
    const pid_t pid = spawn_qvtimage({"restore", image, out + "/big.img"});
    ASSERT_GT(pid, 0);
    ASSERT_TRUE(restore_begun(out)) << "the diskette was never begun";
    kill(pid, SIGSTOP);
    ASSERT_EQ(rename(out.c_str(), moved.c_str()), 0);
    kill(pid, SIGCONT);
    const int wait_status = wait_program(pid);
    EXPECT_TRUE(WIFEXITED(wait_status) && WEXITSTATUS(wait_status) == 2) << wait_status;
    EXPECT_EQ(run_program({"ls", "-A", moved}).out, "");
    EXPECT_FALSE(file_exists(out));
}

TEST(Restore, TakesTheLongestNamesTheFileSystemAllows) {
    TempDir dir;
    const std::string image = dir.file("empty.qvt");
    write_host_file(image, hand_image(floppy_sector(), 1, {}));
    const std::string out = dir.file("out");
    ASSERT_EQ(mkdir(out.c_str(), 0777), 0);
    for (const size_t length : {249u, 255u}) {
        const std::string name = std::string(length - 4, 'd') + ".img";
        const ToolResult r = qvtimage({"restore", image, out + "/" + name});
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(directory_names(out), std::vector<std::string>{name});
        unlink((out + "/" + name).c_str());
    }
}

}  // namespace
