// qvtimage on inputs no capture makes and a careless or hostile user gives
// it: huge sparse images, geometries no diskette has, a FIFO as the source,
// path bytes that are no UTF-8, and a root as large as FAT allows.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "qvtimage/tool_run.h"
#include "support/disk_images.h"
#include "support/qvtboot_run.h"

namespace {

bool contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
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
    const std::string json = dir.file("list.json");
    write_host_file(json, r.out);
    const ToolResult parsed = run_program(
        {"python3", "-c",
         "import json,sys\n"
         "d=json.loads(open(sys.argv[1],'rb').read().decode('utf-8'))\n"
         "print(ascii(d['image'].rsplit('/',1)[1]),d['files'][0]['name'])\n",
         json});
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

}  // namespace
