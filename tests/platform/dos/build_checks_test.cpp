// The DOS build's own checks: no string instruction outside the string
// routines, and QVTBOOT.COM below its size limit. Each is run as the build
// runs it, on objects assembled here.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/disk_images.h"

namespace {

// Runs the DOS build's two CMake check scripts and judges them by whether they succeed. One is
// given objects assembled in a temporary directory, the other a filler program and a one-line
// linker map, so a case controls what the script sees.
const std::string DOS_DIRECTORY = std::string(QVT_SOURCE_DIR) + "/src/platform/dos";

// Assembles 16-bit code into an object.
std::string assemble(const TempDir& dir, const std::string& name, const std::string& source) {
    const std::string path = dir.file(name + ".s");
    // The directive makes the assembler emit 16-bit code, while --32 below keeps the object itself
    // in the 32-bit format.
    write_host_file(path, ".code16\n" + source + "\n");
    const std::string object = dir.file(name + ".o");
    must_run({"as", "--32", "-o", object, path});
    return object;
}

bool check_strings(const std::vector<std::string>& files, size_t count, std::string* errors) {
    std::string list;
    for (const std::string& f : files) {
        // Names are joined with '|' because a semicolon is CMake's own list separator. The count
        // travels apart from the list, so a shortened list can be noticed.
        list += (list.empty() ? "" : "|") + f;
    }
    return run_tool({"cmake", "-DOBJDUMP=objdump", "-DFILES=" + list, "-DCOUNT=" + std::to_string(count), "-P",
                     DOS_DIRECTORY + "/check_string_instructions.cmake"},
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
    // The clean object must pass alone, or the failures below would say nothing about the object
    // added to it.
    EXPECT_TRUE(check_strings({clean}, 1, &errors)) << errors;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.code);
        const std::string dirty = assemble(dir, c.name, std::string(".text\nnop\n") + c.code + "\nretl\n");
        // Cleared so that the name found below comes from this run.
        errors.clear();
        EXPECT_FALSE(check_strings({clean, dirty}, 2, &errors));
        EXPECT_NE(errors.find(c.name), std::string::npos) << errors;  // names the object
    }
}

TEST(DosBuildChecks, AFileListCutShortOrAMissingObjectFailsTheCheck) {
    TempDir dir;
    const std::string clean = assemble(dir, "clean", ".text\nretl\n");
    // Here the count disagrees with the list. In the next check the count agrees, so the absent
    // object alone must cause the failure.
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
                         DOS_DIRECTORY + "/check_size.cmake"});
    };
    // 0x2e30 is 11,824, far below 64K, so the program size decides: 16383 passes and 16384, equal
    // to the limit, fails. The last case turns this round: 12000 bytes are under the limit, but a
    // bss end of 0xf000 leaves only 4,096 bytes of the segment.
    const std::string small_bss = "                0x0000000000002e30                __bss_end = .\n";
    EXPECT_TRUE(check(16383, small_bss));
    EXPECT_FALSE(check(16384, small_bss));
    // The bss leaves no room for the stack in the segment.
    EXPECT_FALSE(check(12000, "                0x000000000000f000                __bss_end = .\n"));
}

}  // namespace
