// The qvtimage tests' sample: a diskette built by mkfs.fat and mtools, with
// hidden, system, empty, read-only and long-named files and a subdirectory,
// captured once for the whole suite, and the small text helpers the tests
// read qvtimage's output with.
#pragma once
#include <sys/stat.h>
#include <sys/mount.h>
#include <algorithm>
#include <ctime>
#include <memory>

#include <gtest/gtest.h>

#include "qvtimage/tool_run.h"
#include "support/disk_images.h"
#include "support/qvtboot_run.h"



inline std::string upper(std::string text) {
    for (char& c : text) {
        c = static_cast<char>(toupper(static_cast<unsigned char>(c)));
    }
    return text;
}

inline std::vector<std::string> words_of(const std::string& line) {
    std::vector<std::string> words;
    size_t at = 0;
    while ((at = line.find_first_not_of(' ', at)) != std::string::npos) {
        size_t end = line.find(' ', at);
        if (end == std::string::npos) {
            end = line.size();
        }
        words.push_back(line.substr(at, end - at));
        at = end;
    }
    return words;
}

inline time_t local_epoch(const std::string& stamp) {
    struct tm fields = {};
    strptime(stamp.c_str(), "%Y-%m-%d %H:%M:%S", &fields);
    fields.tm_isdst = -1;
    return mktime(&fields);
}

// The files of the sample diskette, in the order they are copied; the
// even-second stamps survive the DOS 2-second resolution.
inline const std::vector<SampleFile>& sample_files() {
    static const std::vector<SampleFile> files = {
        {"IO.SYS", patterned_bytes(40566, 1), "1994-05-31 06:22:00", {"+r", "+h", "+s"}},
        {"MSDOS.SYS", patterned_bytes(38138, 2), "1994-05-31 06:22:02", {"+r", "+h", "+s"}},
        {"COMMAND.COM", patterned_bytes(54645, 3), "1994-05-31 06:22:04", {}},
        {"EMPTY", "", "2001-02-03 04:05:06", {}},
        {"ABCDEFGH.XYZ", patterned_bytes(513, 4), "2010-12-31 23:59:58", {"+r"}},
        {"Long file name.txt", "a long name gets a short alias\r\n", "1999-12-31 12:00:00", {"+h"}},
        {"CONFIG.SYS", "FILES=30\r\nBUFFERS=20\r\n", "2024-02-29 18:30:10", {"-a"}},
    };
    return files;
}

struct Expected {
    std::string name;        // as mdir shows the short name
    std::string attributes;  // R H S A letters
};
// What each file's record holds, in directory order.
inline const std::vector<Expected>& expected_files() {
    static const std::vector<Expected> files = {
        {"IO.SYS", "RHSA"}, {"MSDOS.SYS", "RHSA"}, {"COMMAND.COM", "---A"}, {"EMPTY", "---A"},
        {"ABCDEFGH.XYZ", "R--A"}, {"LONGFI~1.TXT", "-H-A"}, {"CONFIG.SYS", "----"},
    };
    return files;
}

// One sample diskette and its image for the whole suite; tests copy them
// before changing anything.
class Sample : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        dir_ = new TempDir();
        diskette_ = dir_->file("sample.img");
        image_ = dir_->file("SAMPLE.QVT");
        make_fat_image(diskette_, 1440, {"-n", "SAMPLE DISK"});
        for (const SampleFile& f : sample_files()) {
            add_dated_file(diskette_, f);
            if (f.dos_name == "COMMAND.COM") {
                // A subdirectory between the files: no entry, and its file
                // is not captured.
                make_directory(diskette_, "SUB");
                add_file(diskette_, "SUB/INNER.TXT", "inside");
            }
        }
        capture(diskette_, image_);
    }
    static void TearDownTestSuite() {
        delete dir_;
        dir_ = nullptr;
    }
    std::string copy_of_image(const std::string& name) {
        const std::string path = work_.file(name);
        write_host_file(path, read_host_file(image_));
        return path;
    }

    inline static TempDir* dir_ = nullptr;
    inline static std::string diskette_;
    inline static std::string image_;
    TempDir work_;
};
