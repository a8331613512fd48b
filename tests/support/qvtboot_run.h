// Runs the product binary as a user would, and reads back what it made.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

struct QvtbootResult {
    int status = -1;
    std::string output;  // standard output: the line log when piped
};

// Runs build/qvtboot with these arguments and NAME=VALUE environment entries
// added, standard output piped, no terminal input.
QvtbootResult run_qvtboot(const std::vector<std::string>& arguments,
                          const std::vector<std::string>& environment = {});

// One entry of an image: its 32-byte record's fields and its bytes.
struct CapturedFile {
    std::string name;       // the 11 name and extension bytes as stored
    uint8_t attributes = 0;
    uint16_t time = 0;
    uint16_t date = 0;
    std::string data;
    std::string record;     // all 32 record bytes
};
struct ImageContents {
    bool whole = false;     // the walk reached the exact end of the file
    std::string sector;     // 512 bytes
    int boot_type = -1;
    std::vector<CapturedFile> entries;
};
// Read with the format's own walk, which stops at the first entry that does
// not fit or that no capture writes.
ImageContents read_image(const std::string& path);

bool file_exists(const std::string& path);
// Names in a directory, hidden ones included, "." and ".." left out.
std::vector<std::string> directory_names(const std::string& path);
