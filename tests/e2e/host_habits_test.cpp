// qvtboot on Linux as the host's own tools behave: --help and --version, '-'
// arguments as options, a line on standard error that says why a run failed
// (batch mode too), the default image in the current directory, and
// QVTFILES naming a directory.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/disk_images.h"
#include "support/process.h"
#include "support/qvtboot_run.h"

namespace {

// qvtboot run from `directory`, standard output and error apart.
ProcessResult run_in(const std::string& directory, const std::vector<std::string>& arguments,
                     const std::vector<std::string>& environment = {}) {
    // The shell enters the directory first, and `&&` keeps qvtboot from starting if that fails.
    // With `exec` the shell becomes qvtboot, so the status collected is the program's own. A
    // relative QVTBOOT_BINARY would be looked up from the new directory.
    std::string command = "cd '" + directory + "' && exec '" + QVTBOOT_BINARY + "'";
    // Single quotes carry spaces and backslashes through the shell unchanged, as A:\X.QVT in the
    // failure table needs. An argument must not itself hold a single quote, which would end the
    // quoting early.
    for (const std::string& a : arguments) command += " '" + a + "'";
    return run_program({"sh", "-c", command}, environment);
}

// The diskette lies in the test's own directory, so a listing after a run that made nothing holds
// exactly one name, floppy.img.
std::string bootable_disk(const TempDir& dir) {
    const std::string disk = dir.file("floppy.img");
    make_fat_image(disk, 1440);
    add_file(disk, "HELLO.TXT", patterned_bytes(3000, 5));
    return disk;
}

TEST(HostHabits, HelpAndVersionGoToStandardOutputWithStatus0) {
    TempDir dir;
    for (const char* option : {"--help", "-h"}) {
        const ProcessResult r = run_in(dir.path, {option});
        EXPECT_EQ(r.status, 0) << option;
        // Searching backwards from position 0 can match only at position 0, so this asks whether
        // the output starts with the usage line and a blank line.
        EXPECT_EQ(r.out.rfind("Usage: QVTBOOT D: [Filename] [/X] [/S] [/R] [/B]\n\n", 0), 0u) << r.out;
        EXPECT_NE(r.out.find("QVTBOOT_DRIVE_X"), std::string::npos);
        EXPECT_NE(r.out.find("Exit status:"), std::string::npos);
        EXPECT_NE(r.out.find("man qvtboot"), std::string::npos);
        // A carriage return, an escape byte or a 0xFF byte anywhere in the help would fail this.
        EXPECT_EQ(r.out.find_first_of("\r\x1b\xff"), std::string::npos) << "plain text only";
        EXPECT_EQ(r.err, "");
    }
    const ProcessResult r = run_in(dir.path, {"--version"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "qvtboot 1.00\n");
    // The help runs above used the same directory, so this covers them as well.
    EXPECT_TRUE(directory_names(dir.path).empty()) << "nothing is made";
}

// Unknown options are options, never image names; a name that starts with
// '-' is reachable with a directory before it.
TEST(HostHabits, DashArgumentsAreOptions) {
    TempDir dir;
    const std::string disk = bootable_disk(dir);
    for (const char* option : {"--HELP", "-R", "-x", "/?"}) {
        const ProcessResult r = run_in(dir.path, {"A:", option}, {"QVTBOOT_DRIVE_A=" + disk});
        EXPECT_EQ(r.status, 2) << option;
        EXPECT_EQ(r.err, std::string("qvtboot: invalid option '") + option + "' (qvtboot --help lists the options)\n");
        // The one name is floppy.img. The options share the directory, so an image made by one of
        // them would make the later ones fail here too.
        EXPECT_EQ(directory_names(dir.path).size(), 1u) << option << ": an image was made";
    }
    const ProcessResult r = run_in(dir.path, {"A:", "./-x.qvt"}, {"QVTBOOT_DRIVE_A=" + disk});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(read_image(dir.file("-x.qvt")).whole);
}

// One row of the table below, run both without and with /B. `line` leaves out the "qvtboot: "
// prefix and the newline, which the test adds.
struct FailureCase {
    const char* what;
    std::vector<std::string> arguments;  // "DIR" is the test's directory
    std::vector<std::string> environment;
    int status;
    std::string line;  // on standard error, "DIR" for the directory
};

// Replaces each upper-case "DIR" in a copy of the text, so a table string can use those letters
// only for the directory.
std::string with_dir(std::string text, const std::string& dir) {
    // The search resumes behind the inserted path, so a directory whose own name contains "DIR" is
    // not expanded again and the loop ends. With "/tmp/a", "A: (DIR): x" matches at 4 and the next
    // search starts at 10.
    for (size_t at = text.find("DIR"); at != std::string::npos; at = text.find("DIR", at + dir.size())) {
        text.replace(at, 3, dir);
    }
    return text;
}

class FailureLine : public ::testing::TestWithParam<FailureCase> {};

// One line, the same with /B, where the screen says nothing.
TEST_P(FailureLine, SaysWhyInTheHostsWords) {
    const FailureCase& c = GetParam();
    TempDir dir;
    // The returned path is not needed, since the rows name this file as DIR/floppy.img.
    bootable_disk(dir);
    write_host_file(dir.file("empty.img"), "");
    // The "image exists" row asks for boot.qvt and expects this upper-case file to be in the way,
    // so it also checks that an existing name is found whatever its case.
    write_host_file(dir.file("BOOT.QVT"), "taken");
    std::vector<std::string> environment;
    for (const std::string& e : c.environment) environment.push_back(with_dir(e, dir.path));
    // Both runs use the same directory, so the second also shows that the first failure left
    // nothing that changes the outcome.
    for (bool batch : {false, true}) {
        std::vector<std::string> arguments;
        for (const std::string& a : c.arguments) arguments.push_back(with_dir(a, dir.path));
        if (batch) arguments.push_back("/B");
        const ProcessResult r = run_in(dir.path, arguments, environment);
        EXPECT_EQ(r.status, c.status) << c.what;
        // The whole of standard error is compared, so a second line or a missing newline fails as
        // well.
        EXPECT_EQ(r.err, "qvtboot: " + with_dir(c.line, dir.path) + "\n") << c.what;
        if (batch) {
            EXPECT_EQ(r.out, "") << c.what;
        }
    }
}

// The rows expect status 5 when the source cannot be opened or read, 3 when the image cannot be
// created, 1 when no drive is given and 2 for an invalid option.
INSTANTIATE_TEST_SUITE_P(
    Table, FailureLine,
    ::testing::Values(
        FailureCase{"missing image file", {"A:", "x.qvt"}, {"QVTBOOT_DRIVE_A=DIR/Nothere.img"}, 5,
                    "A: (DIR/Nothere.img): cannot open: No such file or directory"},
        FailureCase{"unmapped drive", {"Q:", "x.qvt"}, {}, 5,
                    "Q: QVTBOOT_DRIVE_Q is not set (set it to the diskette image or device that Q: is)"},
        FailureCase{"empty file", {"A:", "x.qvt"}, {"QVTBOOT_DRIVE_A=DIR/empty.img"}, 5,
                    "A: (DIR/empty.img): cannot read the boot sector: the file is shorter than one sector"},
        FailureCase{"a directory as source", {"A:", "x.qvt"}, {"QVTBOOT_DRIVE_A=DIR"}, 5,
                    "A: (DIR): cannot open: it is no disk image file nor block device"},
        FailureCase{"no directory, in the user's case", {"A:", "DIR/No/Such/boot.qvt"},
                    {"QVTBOOT_DRIVE_A=DIR/floppy.img"}, 3,
                    "cannot create DIR/No/Such/boot.qvt: No such file or directory"},
        FailureCase{"image exists", {"A:", "boot.qvt"}, {"QVTBOOT_DRIVE_A=DIR/floppy.img"}, 3,
                    "cannot create boot.qvt: File exists"},
        FailureCase{"a file as a directory", {"A:", "/dev/full/x"}, {"QVTBOOT_DRIVE_A=DIR/floppy.img"}, 3,
                    "cannot create /dev/full/x: Not a directory"},
        // A refusal of the host's own says why in its own words.
        FailureCase{"/R over a device", {"A:", "/dev/null", "/R"}, {"QVTBOOT_DRIVE_A=DIR/floppy.img"}, 3,
                    "cannot create /dev/null: it is no regular file"},
        FailureCase{"/R over the source", {"A:", "DIR/floppy.img", "/R"}, {"QVTBOOT_DRIVE_A=DIR/floppy.img"}, 3,
                    "cannot create DIR/floppy.img: it is a source drive's file or device"},
        FailureCase{"a source drive's file", {"A:", "A:\\X.QVT"}, {"QVTBOOT_DRIVE_A=DIR/floppy.img"}, 3,
                    "cannot create 'A:\\X.QVT': it names a source drive's file"},
        FailureCase{"no drive", {"x.qvt"}, {}, 1, "no source drive given (qvtboot --help shows the usage)"},
        FailureCase{"invalid option", {"A:", "/q"}, {}, 2, "invalid option '/q' (qvtboot --help lists the options)"}));

// Installed, the program's directory is no place for a user's file.
TEST(HostHabits, TheDefaultImageGoesToTheCurrentDirectory) {
    TempDir dir;
    const std::string disk = bootable_disk(dir);
    // No image name is given, so the name BOOT.QVT is the program's default and the place follows
    // from the directory that run_in enters.
    const ProcessResult r = run_in(dir.path, {"A:", "/B"}, {"QVTBOOT_DRIVE_A=" + disk});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(read_image(dir.file("BOOT.QVT")).whole);
}

TEST(HostHabits, QvtfilesNamingADirectoryHoldsTheImage) {
    TempDir dir;
    const std::string disk = bootable_disk(dir);
    const ProcessResult in_it =
        run_in(dir.path, {"A:", "/B"}, {"QVTBOOT_DRIVE_A=" + disk, "QVTFILES=" + dir.path});
    ASSERT_EQ(in_it.status, 0) << in_it.err;
    EXPECT_TRUE(read_image(dir.file("BOOT.QVT")).whole);
    // A value that is no directory stays a prefix.
    const ProcessResult prefix =
        run_in(dir.path, {"A:", "/B"}, {"QVTBOOT_DRIVE_A=" + disk, "QVTFILES=" + dir.path + "/net-"});
    // BOOT.QVT from the first run is still there and /R is not given, so a run that ignored the
    // prefix would stop with status 3 at the existing file.
    ASSERT_EQ(prefix.status, 0) << prefix.err;
    // The value is joined to the default name with no separator: "net-" and "BOOT.QVT" give
    // net-BOOT.QVT.
    EXPECT_TRUE(read_image(dir.file("net-BOOT.QVT")).whole);
}

}  // namespace
