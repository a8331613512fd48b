// The real-mode builds' own checks: no string instruction outside the string
// routines, only 8086 code before the CPU check, and QVTBOOT.COM below its
// size limit. Each is run as the build runs it, on objects assembled here or
// on a small .COM and its map.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "support/disk_images.h"

namespace {

const std::string CHECKS_DIRECTORY = std::string(QVT_SOURCE_DIR) + "/src/realmode";

// Assembles 16-bit code into an object.
std::string assemble(const TempDir& dir, const std::string& name, const std::string& source) {
    const std::string path = dir.file(name + ".s");
    write_host_file(path, ".code16\n" + source + "\n");
    const std::string object = dir.file(name + ".o");
    must_run({"as", "--32", "-o", object, path});
    return object;
}

bool check_strings(const std::vector<std::string>& files, size_t count, std::string* errors) {
    std::string list;
    for (const std::string& f : files) {
        list += (list.empty() ? "" : "|") + f;
    }
    return run_tool({"cmake", "-DOBJDUMP=objdump", "-DFILES=" + list, "-DCOUNT=" + std::to_string(count), "-P",
                     CHECKS_DIRECTORY + "/check_string_instructions.cmake"},
                    nullptr, errors);
}

TEST(DosBuildChecks, EveryStringInstructionOutsideTheStringRoutinesFailsTheBuild) {
    TempDir dir;
    const std::string clean = assemble(dir, "clean",
                                       ".text\nmovl 4(%esp), %eax\naddr32 movb (%eax), %al\nretl\n"
                                       // Bytes that look like string instructions, as data.
                                       ".section .rodata\n.byte 0xf3, 0xa4, 0xaa, 0xa6\n.ascii \"needs an 80386\"\n");
    const struct {
        const char* name;
        const char* code;
    } cases[] = {
        {"rep_movsb", "rep movsb"},        {"addr32_movsb", "addr32 rep movsb"}, {"stosw", "stosw"},
        {"repe_cmpsb", "repe cmpsb"},      {"scasb", "scasb"},                   {"lodsb", "lodsb"},
        {"movsl", "movsl"},                {"insb", "insb"},                     {"outsw", "outsw"},
    };
    std::string errors;
    EXPECT_TRUE(check_strings({clean}, 1, &errors)) << errors;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.code);
        const std::string dirty = assemble(dir, c.name, std::string(".text\nnop\n") + c.code + "\nretl\n");
        errors.clear();
        EXPECT_FALSE(check_strings({clean, dirty}, 2, &errors));
        EXPECT_NE(errors.find(c.name), std::string::npos) << errors;  // names the object
    }
}

TEST(DosBuildChecks, AFileListCutShortOrAMissingObjectFailsTheCheck) {
    TempDir dir;
    const std::string clean = assemble(dir, "clean", ".text\nretl\n");
    EXPECT_FALSE(check_strings({clean}, 3, nullptr));
    EXPECT_FALSE(check_strings({clean, dir.file("missing.o")}, 2, nullptr));
}

TEST(DosBuildChecks, TheComMustStayBelowItsLimit) {
    TempDir dir;
    const std::string map = dir.file("QVTBOOT.map");
    const auto check = [&](size_t bytes, const std::string& bss_map) {
        const std::string com = dir.file("QVTBOOT.COM");
        write_host_file(com, std::string(bytes, '\x90'));
        write_host_file(map, bss_map);
        return run_tool({"cmake", "-DCOM=" + com, "-DMAP=" + map, "-DMAX_BYTES=16384", "-P",
                         CHECKS_DIRECTORY + "/check_size.cmake"});
    };
    const std::string small_bss = "                0x0000000000002e30                __bss_end = .\n";
    EXPECT_TRUE(check(16383, small_bss));
    EXPECT_FALSE(check(16384, small_bss));
    // The bss leaves no room for the stack in the segment.
    EXPECT_FALSE(check(12000, "                0x000000000000f000                __bss_end = .\n"));
}

// A .COM whose first bytes are `early`, then `late`, with a map that puts
// _start at 100h and startup_386 after `early`; true when the 8086 check passes.
bool check_8086_start(const TempDir& dir, const std::string& early, const std::string& late,
                      const std::string& end = "startup_386", std::string* errors = nullptr) {
    const std::string com = dir.file("QVTBOOT.COM");
    const std::string map = dir.file("QVTBOOT.map");
    write_host_file(com, early + late);
    char end_line[80];
    std::snprintf(end_line, sizeof end_line, "                0x%08zx                startup_386\n",
                  0x100 + early.size());
    write_host_file(map, std::string("                0x00000100                _start\n") + end_line);
    return run_tool({"cmake", "-DOBJDUMP=objdump", "-DCOM=" + com, "-DMAP=" + map, "-DENTRY=_start",
                     "-DEND=" + end, "-P", CHECKS_DIRECTORY + "/check_8086_start.cmake"},
                    nullptr, errors);
}

TEST(DosBuildChecks, AnInstructionThe8086LacksBeforeTheCpuCheckFailsTheBuild) {
    TempDir dir;
    // pushf; pop cx; je +2; mov dx,cs:[100h]; rep movsb; lock inc word [bx]; int 21h
    const std::string early("\x9c\x59\x74\x02\x2e\x8b\x16\x00\x01\xf3\xa4\xf0\xff\x07\xcd\x21", 16);
    // movzx esp,sp; push dword 1F0h: a 386 may run them once the check has passed.
    const std::string late("\x66\x0f\xb7\xe4\x66\x68\xf0\x01\x00\x00", 10);
    std::string errors;
    EXPECT_TRUE(check_8086_start(dir, early, late, "startup_386", &errors)) << errors;
    const struct {
        const char* what;
        std::string bytes;
    } cases[] = {
        {"the 386's near je", std::string("\x0f\x84\xc2\x00", 4)},
        {"a 32-bit operand", std::string("\x66\x50", 2)},
        {"a 32-bit address", std::string("\x67\x8a\x00", 3)},
        {"0Fh behind a segment prefix", std::string("\x2e\x0f\x01\x16\x00\x01", 6)},
        {"the 80186's push of a word", std::string("\x68\x34\x12", 3)},
        {"the 80186's shift by a count", std::string("\xc1\xe0\x04", 3)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        errors.clear();
        EXPECT_FALSE(check_8086_start(dir, early + c.bytes, late, "startup_386", &errors));
        EXPECT_NE(errors.find("the 8086 lacks"), std::string::npos) << errors;
    }
    // A map without the symbol checks nothing, so it fails.
    EXPECT_FALSE(check_8086_start(dir, early, late, "cpu_checked"));
}

}  // namespace
