// A run started with standard input, output or error closed: the files the
// run opens must never take those numbers, so the screen log can never land
// in the image.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/disk_images.h"
#include "support/process.h"

namespace {

TEST(ClosedDescriptors, TheImageIsTheSameWhicheverAreClosed) {
    TempDir dir;
    const std::string disk = dir.file("disk.img");
    make_fat_image(disk, 1440, {"-n", "CLOSED"});
    add_file(disk, "HELLO.TXT", patterned_bytes(5000, 1));
    add_file(disk, "WORLD.BIN", patterned_bytes(70000, 2));
    const std::vector<std::string> environment{"QVTBOOT_DRIVE_A=" + disk};

    const std::string reference = dir.file("REF.QVT");
    ASSERT_EQ(run_program({QVTBOOT_BINARY, "A:", reference, "/B"}, environment).status, 0);
    const std::string expected = read_host_file(reference);
    ASSERT_EQ(expected.size(), 513u + 32 + 5000 + 32 + 70000);

    for (int closed = 1; closed < 8; ++closed) {
        for (const bool batch : {false, true}) {
            const std::string image = dir.file("OUT" + std::to_string(closed) + (batch ? "B" : "") + ".QVT");
            // The shell closes the descriptors, then becomes qvtboot.
            std::string command = "exec \"$0\" A: \"$1\"";
            if (batch) {
                command += " /B";
            }
            if ((closed & 1) != 0) command += " <&-";
            if ((closed & 2) != 0) command += " >&-";
            if ((closed & 4) != 0) command += " 2>&-";
            const ProcessResult r = run_program({"sh", "-c", command, QVTBOOT_BINARY, image}, environment);
            const std::string what = "closed mask " + std::to_string(closed) + (batch ? " /B" : "");
            EXPECT_EQ(r.status, 0) << what;
            const std::string made = read_host_file(image);
            EXPECT_EQ(made.size(), expected.size()) << what;
            EXPECT_TRUE(made == expected) << what << ": the image differs";
            if ((closed & 2) == 0 && !batch) {
                EXPECT_NE(r.out.find("Good-Bye!"), std::string::npos) << what;
            }
            EXPECT_EQ(r.err, "") << what;
        }
    }
}

}  // namespace
