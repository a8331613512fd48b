/*
 * Builds FAT disk images by running command-line tools and reads them back as bytes or parsed
 * listings, so tests can compare against an independent implementation. The image helpers assemble
 * an argument vector and pass it to must_run, which goes through run_tool to run_program and turns
 * a nonzero status into a test failure. Those failures are non-fatal, so a helper returns normally
 * and the test carries on. TempDir supplies the directory for such files, and the host-file
 * helpers work on raw bytes without a tool.
 */
#include "support/disk_images.h"

#include "support/process.h"

#include <fcntl.h>
#include <ftw.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>

#include <gtest/gtest.h>

namespace {

// For failure messages only: arguments are separated by a space and not quoted.
std::string joined(const std::vector<std::string>& argv) {
    std::string text;
    for (const std::string& a : argv) {
        text += (text.empty() ? "" : " ") + a;
    }
    return text;
}

// The nftw callback: remove() unlinks files and removes empty directories, and its nonzero result
// on failure stops the walk.
int remove_entry(const char* path, const struct stat*, int, struct FTW*) { return remove(path); }

// Strips the padding on the right of a fixed-width column: "AB      " gives "AB", and a column of
// blanks gives "".
std::string trimmed(const std::string& text) {
    size_t end = text.find_last_not_of(' ');
    return end == std::string::npos ? "" : text.substr(0, end + 1);
}

// "::" is how mtools names the drive given with -i, so "SUB/A.TXT" becomes "::SUB/A.TXT".
std::string image_path(const std::string& dos_name) { return "::" + dos_name; }

}  // namespace

TempDir::TempDir() {
    const char* base = getenv("TMPDIR");
    std::string pattern = std::string(base != nullptr && base[0] != '\0' ? base : "/tmp") + "/qvt-disk-XXXXXX";
    // mkdtemp writes the chosen name over the X's, so it needs a writable buffer with its own
    // terminating NUL.
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    if (mkdtemp(name.data()) == nullptr) {
        ADD_FAILURE() << "mkdtemp failed for " << pattern;
        // path stays empty here, which tells the destructor that there is nothing to remove.
        return;
    }
    path = name.data();
}

TempDir::~TempDir() {
    if (!path.empty()) {
        // FTW_DEPTH visits the contents before their directory, so the directory is empty when its
        // turn comes. FTW_PHYS does not follow symbolic links, so a link is removed and its target
        // is left alone.
        nftw(path.c_str(), remove_entry, 16, FTW_DEPTH | FTW_PHYS);
    }
}

bool run_tool(const std::vector<std::string>& argv, std::string* output, std::string* errors) {
    if (argv.empty()) {
        return false;
    }
    const ProcessResult result = run_program(argv);
    // Both texts are handed over before the status is judged, so a caller can show what a failing
    // tool wrote.
    if (output != nullptr) {
        *output = result.out;
    }
    if (errors != nullptr) {
        *errors = result.err;
    }
    return result.status == 0;
}

// Returns the output even after a failure; a caller that parses it must cope with empty or partial
// text.
std::string must_run(const std::vector<std::string>& argv) {
    std::string output;
    std::string errors;
    if (!run_tool(argv, &output, &errors)) {
        ADD_FAILURE() << "command failed: " << joined(argv) << "\n" << output << errors;
    }
    return output;
}

void make_fat_image(const std::string& path, uint32_t kib, const std::vector<std::string>& options) {
    std::vector<std::string> argv{"mkfs.fat", "-C"};
    // Options have to come before the image path, because the size in KiB must directly follow it:
    // {"-F", "12"} and 1440 give "mkfs.fat -C -F 12 path 1440".
    argv.insert(argv.end(), options.begin(), options.end());
    argv.push_back(path);
    argv.push_back(std::to_string(kib));
    must_run(argv);
}

void mformat_image(const std::string& path, const std::vector<std::string>& options) {
    std::vector<std::string> argv{"mformat", "-C", "-i", path};
    argv.insert(argv.end(), options.begin(), options.end());
    argv.push_back("::");
    must_run(argv);
}

void write_host_file(const std::string& path, const std::string& contents) {
    FILE* file = fopen(path.c_str(), "wb");
    // The ASSERT macros return from the function at once, which is why the helpers using them
    // return void; read_host_file returns a string and so uses ADD_FAILURE.
    ASSERT_NE(file, nullptr) << path;
    ASSERT_EQ(fwrite(contents.data(), 1, contents.size(), file), contents.size());
    fclose(file);
}

std::string read_host_file(const std::string& path) {
    std::string contents;
    FILE* file = fopen(path.c_str(), "rb");
    if (file == nullptr) {
        ADD_FAILURE() << "cannot read " << path;
        return contents;
    }
    char chunk[65536];
    size_t got;
    while ((got = fread(chunk, 1, sizeof chunk, file)) > 0) {
        // Appends by count, not as a C string, so NUL bytes in an image survive.
        contents.append(chunk, got);
    }
    fclose(file);
    return contents;
}

void patch_bytes(const std::string& path, uint64_t offset, const std::string& bytes) {
    // Neither O_CREAT nor O_TRUNC: the file must exist already, and the bytes around the patch
    // stay as they are.
    int fd = open(path.c_str(), O_WRONLY);
    ASSERT_GE(fd, 0) << path;
    ASSERT_EQ(pwrite(fd, bytes.data(), bytes.size(), static_cast<off_t>(offset)),
              static_cast<ssize_t>(bytes.size()));
    close(fd);
}

void truncate_file(const std::string& path, uint64_t size) {
    ASSERT_EQ(truncate(path.c_str(), static_cast<off_t>(size)), 0) << path;
}

// The same seed gives the same bytes each time, and a shorter result is a prefix of a longer one,
// so expected data can be regenerated instead of stored.
std::string patterned_bytes(size_t size, uint32_t seed) {
    std::string bytes(size, '\0');
    uint32_t x = seed * 2654435761u + 1;
    for (size_t i = 0; i < size; ++i) {
        x = x * 1103515245u + 12345u;
        // Takes bits 16 to 23, since the low bits of such a generator repeat after very few steps.
        // With seed 0, x starts at 1, becomes 1103527590, and the first byte is 0xC6.
        bytes[i] = static_cast<char>(x >> 16);
    }
    return bytes;
}

void add_file(const std::string& image, const std::string& dos_name, const std::string& contents) {
    char host_name[] = "/tmp/qvt-file-XXXXXX";
    // mkstemp reserves a unique name; the descriptor is closed because write_host_file opens the
    // file again by name.
    int fd = mkstemp(host_name);
    ASSERT_GE(fd, 0);
    close(fd);
    write_host_file(host_name, contents);
    // With -o mcopy replaces an existing file without asking, so adding the same name twice leaves
    // the later contents.
    must_run({"mcopy", "-o", "-i", image, host_name, image_path(dos_name)});
    unlink(host_name);
}

void set_attributes(const std::string& image, const std::string& dos_name,
                    const std::vector<std::string>& flags) {
    std::vector<std::string> argv{"mattrib", "-i", image};
    argv.insert(argv.end(), flags.begin(), flags.end());
    argv.push_back(image_path(dos_name));
    must_run(argv);
}

void make_directory(const std::string& image, const std::string& dos_name) {
    must_run({"mmd", "-i", image, image_path(dos_name)});
}

void set_label(const std::string& image, const std::string& label) {
    must_run({"mlabel", "-i", image, "::" + label});
}

void delete_file(const std::string& image, const std::string& dos_name) {
    must_run({"mdel", "-i", image, image_path(dos_name)});
}

std::vector<MdirEntry> mdir_root(const std::string& image) {
    // Entry lines are "NAME     EXT  ..." (name in 8 columns, extension in
    // 3); the header and the summary lines start otherwise.
    std::vector<MdirEntry> entries;
    std::string output = must_run({"mdir", "-a", "-i", image, "::"});
    size_t start = 0;
    bool listing = false;
    while (start < output.size()) {
        size_t end = output.find('\n', start);
        if (end == std::string::npos) {
            end = output.size();
        }
        std::string line = output.substr(start, end - start);
        start = end + 1;
        // Entries count only after this heading, which keeps the volume lines above it out of the
        // result.
        if (line.rfind("Directory for", 0) == 0) {
            listing = true;
            continue;
        }
        // Twelve characters cover the name, a blank and the extension, so the substr calls below
        // stay in range. Summary lines start with a blank and are dropped here.
        if (!listing || line.size() < 12 || line[0] == ' ') {
            continue;
        }
        std::string name = trimmed(line.substr(0, 8));
        // Column 8 is the gap: "README   TXT" gives "README" from columns 0 to 7 and "TXT" from 9
        // to 11.
        std::string extension = trimmed(line.substr(9, 3));
        // Then the size or <DIR>, the date and the time.
        std::vector<std::string> words;
        size_t at = 12;
        while (at < line.size() && words.size() < 3) {
            size_t begin = line.find_first_not_of(' ', at);
            if (begin == std::string::npos) {
                break;
            }
            size_t finish = line.find(' ', begin);
            if (finish == std::string::npos) {
                finish = line.size();
            }
            words.push_back(line.substr(begin, finish - begin));
            at = finish;
        }
        // Pads a short line with empty words, so the three indexes below are valid.
        words.resize(3);
        // mdir leaves a one-digit hour unpadded (" 7:05"); the reader's
        // times are compared as "07:05".
        if (words[2].size() == 4 && words[2][1] == ':') {
            words[2].insert(0, 1, '0');
        }
        entries.push_back({extension.empty() ? name : name + "." + extension, words[0] == "<DIR>",
                           words[1], words[2]});
    }
    return entries;
}

std::string mtype(const std::string& image, const std::string& dos_name) {
    return must_run({"mtype", "-i", image, image_path(dos_name)});
}
