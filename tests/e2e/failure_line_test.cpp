// The line on standard error as a hostile or a new user meets it: names
// quoted as a shell reads them back, a drive that is no letter named, the
// exit statuses of --help and the reasons of the line made from one table,
// and a name's case kept as typed.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <string>
#include <vector>

#include "settings/exit_status.h"
#include "support/disk_images.h"
#include "support/process.h"
#include "support/qvtboot_run.h"

namespace {

ProcessResult qvtboot_in(const std::string& directory, const std::vector<std::string>& arguments,
                         const std::vector<std::string>& environment = {}) {
    std::vector<std::string> argv{"sh", "-c", "cd \"$0\" && exec \"$@\"", directory, QVTBOOT_BINARY};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    return run_program(argv, environment);
}

// A line a terminal shows as it stands: printable ASCII or well-formed UTF-8
// beyond it, ended by its one line feed.
bool plain_line(const std::string& text) {
    if (text.empty() || text.back() != '\n') return false;
    for (size_t i = 0; i + 1 < text.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if (c < 0x20 || c == 0x7F) return false;
    }
    return text.find('\n') == text.size() - 1;
}

TEST(StandardErrorLine, NamesAreQuotedAsAShellReadsThemBack) {
    TempDir dir;
    const std::string disk = dir.file("disk.img");
    make_fat_image(disk, 1440);
    struct Case {
        std::vector<std::string> arguments;
        std::string line;
    };
    const std::vector<Case> cases = {
        {{"A:", "/\x1b]0;pwned\a"}, "invalid option '/'$'\\033'']0;pwned'$'\\a' (qvtboot --help lists the options)"},
        {{"A:", "NO\x1b[2J/x.qvt"}, "cannot create 'NO'$'\\033''[2J/x.qvt': No such file or directory"},
        {{"A:", "\xff\xfe/x"}, "cannot create $'\\377\\376''/x': No such file or directory"},
        {{"A:", "c1\xC2\x9B/x"}, "cannot create 'c1'$'\\302\\233''/x': No such file or directory"},
        {{"A:", "it's here/x"}, "cannot create 'it'$'\\'''s here/x': No such file or directory"},
        {{"A:", "line\nfeed/x"}, "cannot create 'line'$'\\n''feed/x': No such file or directory"},
        {{"A:", "caf\xC3\xA9/x"}, "cannot create caf\xC3\xA9/x: No such file or directory"},
    };
    for (const Case& c : cases) {
        for (bool batch : {false, true}) {
            std::vector<std::string> arguments = c.arguments;
            if (batch) arguments.push_back("/B");
            const ProcessResult r = qvtboot_in(dir.path, arguments, {"QVTBOOT_DRIVE_A=" + disk});
            EXPECT_EQ(r.err, "qvtboot: " + c.line + "\n");
            EXPECT_TRUE(plain_line(r.err)) << r.err;
        }
    }
    // A source's name too.
    const std::string source = dir.file("\x1b[2J.img");
    const ProcessResult r = qvtboot_in(dir.path, {"A:", "x.qvt", "/B"}, {"QVTBOOT_DRIVE_A=" + source});
    EXPECT_EQ(r.err, "qvtboot: A: ('" + dir.path + "/'$'\\033''[2J.img'): cannot open: No such file or directory\n");
}

TEST(StandardErrorLine, ADriveThatIsNoLetterSaysSo) {
    TempDir dir;
    for (const std::string drive : {"1:", "9:", "[:", "_:", "{:", "\x1b:"}) {
        const ProcessResult r = qvtboot_in(dir.path, {drive, "X.QVT", "/B"});
        EXPECT_EQ(r.status, EXIT_READ_ERROR) << drive;
        const std::string shown = drive == "\x1b:" ? "$'\\033'':'"
                                  : drive == "[:" || drive == "{:" ? "'" + drive + "'"
                                                                 : drive;
        EXPECT_EQ(r.err, "qvtboot: " + shown + " is not a drive (a drive is a letter, A: to Z:)\n") << drive;
        EXPECT_TRUE(directory_names(dir.path).empty()) << drive;
    }
}

// --help lists every status of the table with its meaning, and a run that
// ends with a status and nothing more precise gives the table's reason.
TEST(StandardErrorLine, HelpAndReasonsComeFromTheTableOfStatuses) {
    TempDir dir;
    const ProcessResult help = qvtboot_in(dir.path, {"--help"});
    for (const ExitStatusText& entry : EXIT_STATUS_TEXTS) {
        std::string number = std::to_string(entry.status);
        number.resize(5, ' ');
        EXPECT_NE(help.out.find("\n  " + number + entry.meaning + "\n"), std::string::npos) << entry.meaning;
    }
    const std::string refused = dir.file("refused.img");
    make_fat_image(refused, 1440);
    patch_bytes(refused, 510, std::string("\0\0", 2));
    struct Case {
        std::vector<std::string> arguments;
        uint8_t status;
        std::string before;  // what the line puts before the reason
    };
    const std::vector<Case> cases = {
        {{"x.qvt"}, EXIT_USAGE, ""},
        {{"A:", "/q"}, EXIT_INVALID_OPTION, ""},
        {{"A:", "x.qvt"}, EXIT_READ_ERROR, "A: (" + refused + "): "},
    };
    for (const Case& c : cases) {
        const ProcessResult r = qvtboot_in(dir.path, c.arguments, {"QVTBOOT_DRIVE_A=" + refused});
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(r.err.rfind("qvtboot: " + c.before + exit_status_text(c.status)->reason, 0), 0u) << r.err;
    }
}

TEST(StandardErrorLine, NamesKeepTheirCaseAndADirectoryHoldsBootQvt) {
    TempDir dir;
    const std::string disk = dir.file("disk.img");
    make_fat_image(disk, 1440);
    add_file(disk, "ONE.SYS", "one");
    ASSERT_EQ(mkdir(dir.file("images").c_str(), 0755), 0);
    ASSERT_EQ(mkdir(dir.file("dos").c_str(), 0755), 0);
    for (const std::vector<std::string>& arguments :
         {std::vector<std::string>{"a:", "dos/lab3.qvt", "/b"}, {"A:", "images/", "/B"}}) {
        const ProcessResult r = qvtboot_in(dir.path, arguments, {"QVTBOOT_DRIVE_A=" + disk});
        EXPECT_EQ(r.status, 0) << arguments[1] << r.err;
    }
    EXPECT_EQ(directory_names(dir.file("dos")), std::vector<std::string>{"lab3.qvt"});
    EXPECT_TRUE(read_image(dir.file("dos/lab3.qvt")).whole);
    EXPECT_EQ(directory_names(dir.file("images")), std::vector<std::string>{"BOOT.QVT"});
    // The directory without its separator is the same place, and BOOT.QVT is
    // there now: refused, not replaced.
    const ProcessResult again = qvtboot_in(dir.path, {"A:", "images", "/B"}, {"QVTBOOT_DRIVE_A=" + disk});
    EXPECT_EQ(again.status, EXIT_CANNOT_CREATE);
    EXPECT_EQ(again.err, "qvtboot: cannot create images/BOOT.QVT: File exists\n");
    // A directory that is not there is said to be missing, as cp says it.
    const ProcessResult missing = qvtboot_in(dir.path, {"A:", "nodir/", "/B"}, {"QVTBOOT_DRIVE_A=" + disk});
    EXPECT_EQ(missing.status, EXIT_CANNOT_CREATE);
    EXPECT_EQ(missing.err, "qvtboot: cannot create nodir/: No such file or directory\n");
}

}  // namespace
