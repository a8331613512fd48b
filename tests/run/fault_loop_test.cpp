// Every fallible platform call of one capture fails in turn, once and from
// there on: each pass must end with a status of the table and a message, and
// either a complete image that matches its report or no image at all.
#include <gtest/gtest.h>

#include <cstdio>
#include <set>
#include <string>
#include <vector>

#include "fake/fake_platform.h"

namespace {

const std::string IMAGE = "BOOT.QVT";
constexpr uint64_t MAX_PASSES = 1000;  // far more calls than one small capture makes

std::vector<FakeSourceFile> small_drive() {
    // IO.SYS spans several chunks of the 1,600-byte buffer, so several
    // pieces are written during the walk.
    return {{"IO.SYS", 0x27, 0x1234, 0x5678, fake_bytes(3000, 1)},
            {"EMPTY.TXT", 0x20, 0, 0, {}},
            {"CONFIG.SYS", 0x22, 0, 0, fake_bytes(100, 2)}};
}

std::string screen_text() {
    std::string text;
    for (int row = 0; row <= fake.rows_minus_one; ++row) {
        text += fake_row_trimmed(row) + "|";
    }
    return text;
}

bool starts_with(const std::string& text, const char* prefix) {
    return text.rfind(prefix, 0) == 0;
}

// Failures the run ignores.
bool harmless(const std::string& call) {
    return starts_with(call, "attributes ") || call == "close source";
}

// Checks one pass; gives false when the fault was never reached.
bool check_pass(uint64_t call, bool persistent, bool over_existing, const std::vector<uint8_t>& old,
                std::set<int>* statuses) {
    const std::vector<FakeSourceFile> files = small_drive();
    fake_reset();
    fake_drive_a(files);
    fake.free_paragraphs = 100;
    std::vector<std::string> arguments = {"A:"};
    if (over_existing) {
        fake.files[IMAGE] = FakeHostFile{old, 0x21};
        arguments.push_back("/R");
    }
    fake.fail_call = call;
    fake.persistent = persistent;
    const int status = fake_run(arguments);
    const bool reached = fake.fallible_calls >= call;
    const std::string where = "fault at call " + std::to_string(call) + " (" +
                              (reached ? fake.fallible[call - 1] : "none") + ")" +
                              (persistent ? ", persistent" : "") + (over_existing ? ", /R" : "");
    statuses->insert(status);

    const std::set<int> table = {0, 3, 4, 5, 6, 7};
    EXPECT_EQ(table.count(status), 1u) << where << ": status " << status;
    const std::string screen = screen_text();
    bool delete_failed = false;
    for (const std::string& f : fake.faults) {
        delete_failed = delete_failed || starts_with(f, "delete ");
    }

    if (status == 0) {
        for (const std::string& f : fake.faults) {
            EXPECT_TRUE(harmless(f)) << where << ": completed despite a failed " << f;
        }
        EXPECT_TRUE(reached || fake.faults.empty()) << where;
        EXPECT_EQ(fake.shapes.back(), 0x0607) << where;
        const auto image = fake.files.find(IMAGE);
        if (image == fake.files.end()) {
            ADD_FAILURE() << where << ": completed without an image";
            return reached;
        }
        std::vector<FakeImageEntry> entries;
        EXPECT_TRUE(fake_walk_image(image->second.data, &entries)) << where;
        // A completed run holds every file: no failure cuts the walk short.
        EXPECT_EQ(entries.size(), files.size()) << where;
        for (size_t i = 0; i < entries.size() && i < files.size(); ++i) {
            EXPECT_EQ(entries[i].name, fake_record_name(files[i].name)) << where;
            EXPECT_EQ(entries[i].data, files[i].data) << where;
        }
        unsigned long bytes = 0;
        unsigned count = 0;
        EXPECT_EQ(sscanf(fake_row_trimmed(9).c_str(), "%lu Bytes Copied in %u files", &bytes, &count), 2)
            << where << ": " << screen;
        EXPECT_EQ(bytes, image->second.data.size()) << where;
        EXPECT_EQ(count, entries.size()) << where;
        return reached;
    }

    // A failure: its message on the screen, and no report.
    const char* message = status == 3   ? "Can't create "
                          : status == 4 ? "Out of memory (at least 66K needed)"
                          : status == 5 ? "Error reading "
                          : status == 6 ? "Out of disk space"
                                        : "Error writing boot file";
    EXPECT_NE(screen.find(message), std::string::npos) << where << ": " << screen;
    EXPECT_EQ(screen.find("Good-Bye!"), std::string::npos) << where;

    if (status == 3 || status == 4) {
        // Before the image exists: no stop, nothing deleted, an old file kept.
        if (over_existing) {
            EXPECT_EQ(fake.files.count(IMAGE), 1u) << where;
            EXPECT_EQ(fake.files[IMAGE].data, old) << where;
        } else {
            EXPECT_EQ(fake.files.count(IMAGE), 0u) << where;
        }
        for (const std::string& entry : fake.log) {
            EXPECT_FALSE(starts_with(entry, "delete ")) << where;
        }
        return reached;
    }

    // A fatal stop: close, delete, the normal cursor, the end.
    const size_t n = fake.log.size();
    EXPECT_GE(n, 4u) << where;
    if (n >= 4) {
        EXPECT_EQ(fake.log[n - 4], "close") << where;
        EXPECT_EQ(fake.log[n - 3], "delete " + IMAGE) << where;
        EXPECT_EQ(fake.log[n - 2], "shape 1543") << where;
        EXPECT_EQ(fake.log[n - 1], "exit " + std::to_string(status)) << where;
    }
    // Only a delete the platform itself refused may leave a file behind.
    if (!delete_failed) {
        EXPECT_EQ(fake.files.count(IMAGE), 0u) << where;
    }
    return reached;
}

struct LoopCase {
    bool persistent;
    bool over_existing;
};

class FaultLoop : public ::testing::TestWithParam<LoopCase> {};

TEST_P(FaultLoop, EveryFaultEndsCleanly) {
    const LoopCase& c = GetParam();
    const std::vector<uint8_t> old = fake_bytes(5000, 77);
    std::set<int> statuses;
    uint64_t call = 1;
    for (; call <= MAX_PASSES; ++call) {
        if (!check_pass(call, c.persistent, c.over_existing, old, &statuses)) {
            break;
        }
    }
    ASSERT_LE(call, MAX_PASSES) << "the loop never reached a pass without a fault";
    // The pass without a fault completes.
    EXPECT_EQ(fake.exit_status, 0);
    EXPECT_EQ(fake.files[IMAGE].data.size(), 513u + 3 * 32 + 3000 + 100);
    // The loop went through every stage of the run.
    for (const int status : {3, 4, 5, 7}) {
        EXPECT_EQ(statuses.count(status), 1u) << "no pass ended with " << status;
    }
}

INSTANTIATE_TEST_SUITE_P(Modes, FaultLoop,
                         ::testing::Values(LoopCase{false, false}, LoopCase{true, false},
                                           LoopCase{false, true}, LoopCase{true, true}),
                         [](const ::testing::TestParamInfo<LoopCase>& info) {
                             return std::string(info.param.persistent ? "Persistent" : "Once") +
                                    (info.param.over_existing ? "OverExisting" : "Fresh");
                         });

}  // namespace
