// Disk images for tests, made and inspected by the real tools: mkfs.fat,
// mformat, mcopy, mattrib, mmd, mlabel, mdel, mdir and mtype.
//
// Every helper runs its tool without a shell, with MTOOLS_SKIP_CHECK set so
// that mtools accepts any geometry, and reports a failing tool as a test
// failure that names the command.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

// A fresh directory under $TMPDIR (or /tmp), removed with its contents when
// the record goes.
struct TempDir {
    std::string path;
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    std::string file(const std::string& name) const { return path + "/" + name; }
};

// Runs argv (argv[0] found through PATH) with standard input from /dev/null;
// true when it exited with status 0. Standard output goes to *output,
// standard error to *errors.
bool run_tool(const std::vector<std::string>& argv, std::string* output = nullptr,
              std::string* errors = nullptr);
// run_tool, with a test failure when the tool fails; returns its output.
std::string must_run(const std::vector<std::string>& argv);

// mkfs.fat -C path kib [options...]: a new image of kib KiB.
void make_fat_image(const std::string& path, uint32_t kib, const std::vector<std::string>& options = {});
// mformat -C -i path [options...] ::, for example {"-f", "360"}.
void mformat_image(const std::string& path, const std::vector<std::string>& options);

void write_host_file(const std::string& path, const std::string& contents);
std::string read_host_file(const std::string& path);
// Overwrites bytes of a file in place, at `offset`.
void patch_bytes(const std::string& path, uint64_t offset, const std::string& bytes);
void truncate_file(const std::string& path, uint64_t size);
// Bytes that differ from one position to the next, so that a misplaced
// cluster shows.
std::string patterned_bytes(size_t size, uint32_t seed);

// mcopy of `contents` into the image under `dos_name` (a long name is fine;
// "SUB/NAME" goes into a subdirectory).
void add_file(const std::string& image, const std::string& dos_name, const std::string& contents);
// mattrib, flags such as {"+h", "+s", "+r"}.
void set_attributes(const std::string& image, const std::string& dos_name,
                    const std::vector<std::string>& flags);
void make_directory(const std::string& image, const std::string& dos_name);
void set_label(const std::string& image, const std::string& label);
void delete_file(const std::string& image, const std::string& dos_name);

// mdir -a of the root: short names as NAME.EXT, in the order mdir lists them.
struct MdirEntry {
    std::string name;
    bool directory;
    std::string date;  // "YYYY-MM-DD"
    std::string time;  // "HH:MM"
};
std::vector<MdirEntry> mdir_root(const std::string& image);
// mtype of a file: its bytes as mtools reads them.
std::string mtype(const std::string& image, const std::string& dos_name);
