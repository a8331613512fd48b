// What qvtimage prints, where a hostile name or a failing output could do
// harm: paths holding terminal escapes, standard output on a full device or
// a closed pipe, and a file size limit on what it writes.
#include <sys/stat.h>

#include <cstdint>
#include <string>

#include <gtest/gtest.h>

#include "qvtimage/tool_run.h"
#include "support/disk_images.h"
#include "support/qvtboot_run.h"

namespace {

// True when a terminal would show the text as it stands: well-formed UTF-8
// with no control character (C0, DEL or C1) but the line feed.
bool terminal_safe(const std::string& text) {
    for (size_t i = 0; i < text.size();) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if (c == '\n' || (c >= 0x20 && c < 0x7F)) {
            ++i;
            continue;
        }
        const size_t length = c >= 0xF0 && c <= 0xF4 ? 4 : c >= 0xE0 ? 3 : c >= 0xC2 && c <= 0xDF ? 2 : 0;
        if (length == 0 || i + length > text.size()) {
            return false;
        }
        uint32_t code = c & (0x7F >> length);
        for (size_t k = 1; k < length; ++k) {
            const unsigned char next = static_cast<unsigned char>(text[i + k]);
            if ((next & 0xC0) != 0x80) {
                return false;
            }
            code = code << 6 | (next & 0x3F);
        }
        if (code < 0xA0) {
            return false;  // C1, or an overlong form
        }
        i += length;
    }
    return true;
}

class Output : public ::testing::Test {
protected:
    void SetUp() override {
        floppy_ = work_.file("floppy.img");
        make_fat_image(floppy_, 1440);
        add_file(floppy_, "ONE.TXT", patterned_bytes(40000, 1));
        add_file(floppy_, "TWO.TXT", "two");
        image_ = work_.file("ONE.QVT");
        capture(floppy_, image_);
    }
    TempDir work_;
    std::string floppy_;
    std::string image_;
};

// ESC as the screen shows it (U+2190), BEL (U+2022).
const std::string SHOWN_ESC = "\xE2\x86\x90";
const std::string SHOWN_BEL = "\xE2\x80\xA2";

TEST_F(Output, PathsWithTerminalEscapesAreShownHarmlessly) {
    const std::string title = "\x1b]0;X\x07";
    const std::string clear = "\x1b[2J";
    const std::string named = work_.file(clear + "named.qvt");
    ASSERT_EQ(link(image_.c_str(), named.c_str()), 0);
    const std::string refused = work_.file(title + "refused.qvt");
    write_host_file(refused, "not an image");
    const std::string source = work_.file(clear + "source.img");
    ASSERT_EQ(link(floppy_.c_str(), source.c_str()), 0);

    struct Case {
        std::vector<std::string> arguments;
        int status;
        std::string shown;  // a part of what it prints, with the escape shown
    };
    const std::vector<Case> cases = {
        // Names on standard error are quoted as a shell reads them back.
        {{"list", work_.file(title + ".qvt")}, 2, "'" + work_.path + "/'$'\\033'']0;X'$'\\a''.qvt': cannot open"},
        {{"list", refused}, 2, "'" + work_.path + "/'$'\\033'']0;X'$'\\a''refused.qvt': refused"},
        {{"verify", named}, 0, SHOWN_ESC + "[2Jnamed.qvt: OK"},
        {{"verify", image_, "--against", source}, 0, "equal to " + work_.path + "/" + SHOWN_ESC + "[2Jsource.img"},
        {{"verify", image_, "--against", work_.file(clear + "none")}, 2,
         "'" + work_.path + "/'$'\\033''[2Jnone': cannot open"},
        {{"extract", image_, work_.file(clear + "out")}, 0, SHOWN_ESC + "[2Jout: 2 files"},
        {{"extract", image_, work_.file(clear + "no/out")}, 2,
         "'" + work_.path + "/'$'\\033''[2Jno/out': cannot create"},
        {{"restore", image_, work_.file(clear + "copy.img")}, 0, SHOWN_ESC + "[2Jcopy.img: 2 files"},
        {{clear + "list"}, 2, "unknown command $'\\033''[2Jlist'"},
        // C1 controls, as UTF-8 and as lone bytes, and a line feed: each
        // byte escaped.
        {{"list", work_.file("c1\xC2\x9B" "2J\x9B" "2J\n.qvt")}, 2,
         "'" + work_.path + "/c1'$'\\302\\233''2J'$'\\233''2J'$'\\n''.qvt': cannot open"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("case " + std::to_string(&c - cases.data()));
        const ToolResult r = qvtimage(c.arguments);
        EXPECT_EQ(r.status, c.status) << r.out << r.err;
        EXPECT_TRUE(terminal_safe(r.out)) << r.out;
        EXPECT_TRUE(terminal_safe(r.err)) << r.err;
        EXPECT_TRUE(contains(r.out + r.err, c.shown)) << r.out << r.err;
    }
}

// Runs qvtimage through sh with standard output redirected as `redirect`
// says; standard error is read.
ToolResult qvtimage_redirected(const std::string& redirect, const std::vector<std::string>& arguments) {
    std::vector<std::string> argv{"sh", "-c", "exec \"$0\" \"$@\" " + redirect, QVTIMAGE_BINARY};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    return run_program(argv);
}

// Runs qvtimage with SIGPIPE ignored and standard output a pipe whose
// reader has gone.
ToolResult qvtimage_into_closed_pipe(const std::vector<std::string>& arguments) {
    std::vector<std::string> argv{
        "python3", "-c",
        "import os, signal, sys\n"
        "signal.signal(signal.SIGPIPE, signal.SIG_IGN)\n"
        "r, w = os.pipe()\n"
        "os.close(r)\n"
        "os.dup2(w, 1)\n"
        "os.execv(sys.argv[1], sys.argv[1:])\n",
        QVTIMAGE_BINARY};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    return run_program(argv);
}

TEST_F(Output, AnOutputThatCannotBeWrittenIsStatus2WithAMessage) {
    int made = 0;
    const auto commands = [&]() {
        const std::string n = std::to_string(made++);
        return std::vector<std::vector<std::string>>{
            {"list", image_},
            {"list", "--json", image_},
            {"verify", image_, "--against", floppy_},
            {"extract", image_, work_.file("files" + n)},
            {"restore", image_, work_.file("copy" + n + ".img")},
            {"--help"},
            {"--version"},
        };
    };
    for (const auto& arguments : commands()) {
        SCOPED_TRACE(arguments.back());
        const ToolResult r = qvtimage_redirected(">/dev/full", arguments);
        EXPECT_EQ(r.status, 2) << r.err;
        EXPECT_TRUE(contains(r.err, "qvtimage: standard output: cannot write: No space left on device")) << r.err;
    }
    for (const auto& arguments : commands()) {
        SCOPED_TRACE(arguments.back());
        const ToolResult r = qvtimage_into_closed_pipe(arguments);
        EXPECT_EQ(r.status, 2) << r.err;
        EXPECT_TRUE(contains(r.err, "qvtimage: standard output: cannot write: Broken pipe")) << r.err;
    }
}

TEST_F(Output, AFileSizeLimitIsAWriteErrorThatLeavesNothing) {
    const std::string limit = "--fsize=20000";
    const std::string out = work_.file("out");
    ASSERT_EQ(mkdir(out.c_str(), 0777), 0);
    ToolResult r = run_program({"prlimit", limit, QVTIMAGE_BINARY, "extract", image_, out + "/files"});
    EXPECT_EQ(r.status, 2) << r.err;
    EXPECT_TRUE(contains(r.err, "File too large")) << r.err;
    EXPECT_TRUE(contains(r.err, "nothing extracted")) << r.err;
    EXPECT_TRUE(directory_names(out).empty());

    r = run_program({"prlimit", limit, QVTIMAGE_BINARY, "restore", image_, out + "/copy.img"});
    EXPECT_EQ(r.status, 2) << r.err;
    EXPECT_TRUE(contains(r.err, "copy.img: cannot write: File too large; nothing restored")) << r.err;
    EXPECT_TRUE(directory_names(out).empty());

    // From a pipe the image is first copied to a temporary file.
    r = run_program({"sh", "-c", "cat \"$1\" | exec prlimit " + limit + " \"$0\" list /dev/stdin", QVTIMAGE_BINARY,
                     image_},
                    {"TMPDIR=" + out});
    EXPECT_EQ(r.status, 2) << r.err;
    EXPECT_TRUE(contains(r.err, "File too large")) << r.err;
    EXPECT_TRUE(directory_names(out).empty());
}

}  // namespace
