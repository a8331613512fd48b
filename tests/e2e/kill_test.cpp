// A large capture stopped at random moments: kill -9 never leaves a partial
// image at the image path, with or without /R, and SIGTERM leaves nothing at
// all. The moments are drawn afresh each run; a failure names its seed.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <string.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <random>
#include <string>
#include <vector>

#include "support/disk_images.h"
#include "support/qvtboot_run.h"

extern char** environ;

namespace {

constexpr uint32_t DISK_KIB = 163840;             // a 160 MiB FAT16 volume
constexpr int FILE_COUNT = 7;
constexpr size_t FILE_BYTES = 20 * 1000 * 1000;   // 140 MB of files in all
constexpr int RUNS = 8;
constexpr const char* IMAGE_NAME = "OUT.QVT";
constexpr const char* TEMP_PREFIX = ".OUT.QVT.";   // the hidden file a run writes to

// Shared by the tests: the large diskette, and its image as a whole run made it.
struct LargeCapture {
    TempDir dir;
    std::string disk;
    std::string image;           // the complete image's bytes
    std::string old_image;       // an earlier image, for the /R runs
    double seconds = 0;          // how long one whole run takes
};
LargeCapture* large = nullptr;

pid_t start_qvtboot(const std::string& image_path, bool replace) {
    std::vector<std::string> args{QVTBOOT_BINARY, "A:", image_path, "/B"};
    if (replace) {
        args.push_back("/R");
    }
    std::vector<char*> argv;
    for (std::string& a : args) {
        argv.push_back(a.data());
    }
    argv.push_back(nullptr);
    std::vector<std::string> env_text{"QVTBOOT_DRIVE_A=" + large->disk};
    for (char** e = environ; *e != nullptr; ++e) {
        if (std::string(*e).rfind("QVTBOOT_", 0) != 0) {
            env_text.push_back(*e);
        }
    }
    std::vector<char*> env;
    for (std::string& e : env_text) {
        env.push_back(e.data());
    }
    env.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    pid_t pid = -1;
    const int error = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), env.data());
    posix_spawn_file_actions_destroy(&actions);
    return error == 0 ? pid : -1;
}

// Starts a run, sends `signal_number` after `delay` seconds (unless it has
// ended by then) and returns the wait status.
int run_and_signal(const std::string& image_path, bool replace, int signal_number, double delay) {
    const pid_t pid = start_qvtboot(image_path, replace);
    if (pid < 0) {
        ADD_FAILURE() << "qvtboot could not be started";
        return -1;
    }
    timespec pause{static_cast<time_t>(delay), static_cast<long>((delay - static_cast<time_t>(delay)) * 1e9)};
    nanosleep(&pause, nullptr);
    kill(pid, signal_number);
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return status;
}

double whole_run_seconds(const std::string& image_path) {
    const auto start = std::chrono::steady_clock::now();
    const pid_t pid = start_qvtboot(image_path, true);
    int status = -1;
    if (pid >= 0) {
        waitpid(pid, &status, 0);
    }
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the whole run failed";
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

class KillCapture : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        large = new LargeCapture;
        large->disk = large->dir.file("large.img");
        make_fat_image(large->disk, DISK_KIB, {"-F", "16"});
        for (int i = 0; i < FILE_COUNT; ++i) {
            add_file(large->disk, "FILE" + std::to_string(i) + ".DAT",
                     patterned_bytes(FILE_BYTES, static_cast<uint32_t>(i + 1)));
        }
        // The old image: a capture of a small diskette. Image names are upper
        // case, as the run makes them.
        const std::string small = large->dir.file("small.img");
        make_fat_image(small, 360);
        add_file(small, "OLD.SYS", patterned_bytes(5000, 99));
        const std::string old_path = large->dir.file("OLD.QVT");
        run_qvtboot({"A:", old_path, "/B"}, {"QVTBOOT_DRIVE_A=" + small});
        large->old_image = read_host_file(old_path);

        const std::string reference = large->dir.file("REFERENCE.QVT");
        large->seconds = whole_run_seconds(reference);
        large->image = read_host_file(reference);
    }
    static void TearDownTestSuite() {
        delete large;
        large = nullptr;
    }

    void SetUp() override {
        ASSERT_TRUE(ReadImage(large->image).whole);
        ASSERT_FALSE(large->old_image.empty());
        seed = std::random_device{}();
        random.seed(seed);
    }

    // A moment from the start to a little past the end of a whole run.
    double moment(double from, double to) {
        return std::uniform_real_distribution<double>(from, to)(random) * large->seconds;
    }

    static ImageContents ReadImage(const std::string& bytes) {
        const std::string path = large->dir.file("CHECK.QVT");
        write_host_file(path, bytes);
        ImageContents contents = read_image(path);
        unlink(path.c_str());
        return contents;
    }

    uint32_t seed = 0;
    std::mt19937 random;
};

// What a run in its own directory left: the image path's bytes ("" for none,
// with *present false), the temporary files, and anything else.
struct Leftovers {
    bool present = false;
    std::string image;
    int temp_files = 0;
    std::vector<std::string> others;
};

Leftovers leftovers_in(const std::string& directory) {
    Leftovers left;
    for (const std::string& name : directory_names(directory)) {
        if (name == IMAGE_NAME) {
            left.present = true;
            left.image = read_host_file(directory + "/" + name);
        } else if (name.rfind(TEMP_PREFIX, 0) == 0) {
            ++left.temp_files;
        } else {
            left.others.push_back(name);
        }
    }
    return left;
}

TEST_F(KillCapture, KillNineLeavesNoImageOrTheWholeImage) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    int interrupted = 0;
    for (int run = 0; run < RUNS; ++run) {
        TempDir out;
        const double delay = moment(0.0, 1.1);
        const int status = run_and_signal(out.file(IMAGE_NAME), false, SIGKILL, delay);
        const Leftovers left = leftovers_in(out.path);
        SCOPED_TRACE("run " + std::to_string(run) + ", SIGKILL after " + std::to_string(delay) + " s");
        EXPECT_TRUE(left.others.empty()) << left.others[0];
        if (left.present) {
            EXPECT_TRUE(left.image == large->image) << "a partial image at the image path";
        }
        if (WIFSIGNALED(status)) {
            ++interrupted;
        } else {
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
            EXPECT_TRUE(left.present);
            EXPECT_EQ(left.temp_files, 0);
        }
    }
    EXPECT_GT(interrupted, 0) << "no run was still going when it was killed";
}

TEST_F(KillCapture, KillNineWithReplaceKeepsTheOldImageOrTheWholeNewOne) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    int kept_old = 0;
    for (int run = 0; run < RUNS; ++run) {
        TempDir out;
        const std::string image_path = out.file(IMAGE_NAME);
        write_host_file(image_path, large->old_image);
        const double delay = moment(0.0, 1.1);
        run_and_signal(image_path, true, SIGKILL, delay);
        const Leftovers left = leftovers_in(out.path);
        SCOPED_TRACE("run " + std::to_string(run) + ", SIGKILL after " + std::to_string(delay) + " s");
        EXPECT_TRUE(left.others.empty()) << left.others[0];
        ASSERT_TRUE(left.present) << "the old image is gone and no new one took its place";
        const bool old = left.image == large->old_image;
        EXPECT_TRUE(old || left.image == large->image) << "the image path holds a partial image";
        kept_old += old ? 1 : 0;
    }
    EXPECT_GT(kept_old, 0) << "no run was still going when it was killed";
}

// One run stopped by `signal_number` after `delay` seconds: the signal ends
// it with status 128+n and nothing is left but the image path as it was, or
// the whole new image if the signal came as the run was closing. True when
// the signal found the run still going.
bool expect_clean_stop(int signal_number, bool replace, double delay) {
    TempDir out;
    const std::string image_path = out.file(IMAGE_NAME);
    if (replace) {
        write_host_file(image_path, large->old_image);
    }
    const int status = run_and_signal(image_path, replace, signal_number, delay);
    const Leftovers left = leftovers_in(out.path);
    SCOPED_TRACE(std::string(strsignal(signal_number)) + (replace ? ", with /R" : "") + ", after " +
                 std::to_string(delay) + " s");
    EXPECT_TRUE(left.others.empty()) << left.others[0];
    EXPECT_EQ(left.temp_files, 0) << "the signal left the temporary file";
    if (WIFEXITED(status) && WEXITSTATUS(status) == 0) {
        EXPECT_TRUE(left.present && left.image == large->image);  // it ended first
        return false;
    }
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 128 + signal_number) << "wait status " << status;
    // A signal that comes once the image is under its name, while the run
    // closes, finds the whole new image there.
    const bool whole_new = left.present && left.image == large->image;
    if (replace) {
        EXPECT_TRUE(whole_new || (left.present && left.image == large->old_image))
            << "the old image was lost or a partial one put in its place (" << left.image.size() << " bytes)";
    } else {
        EXPECT_TRUE(whole_new || !left.present) << "a partial image (" << left.image.size() << " bytes)";
    }
    return true;
}

TEST_F(KillCapture, SigtermEndsWithStatus143AndLeavesNothing) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    int stopped = 0;
    for (int run = 0; run < RUNS / 2; ++run) {
        SCOPED_TRACE("run " + std::to_string(run));
        for (const bool replace : {false, true}) {
            stopped += expect_clean_stop(SIGTERM, replace, moment(0.1, 0.9)) ? 1 : 0;
        }
    }
    EXPECT_GT(stopped, 0) << "no run was still going when SIGTERM came";
}

// Every other signal whose default action would end the process (and leave
// the temporary file) stops the run as SIGTERM does. Crash signals, and the
// ignored ones, are not among them.
TEST_F(KillCapture, OtherEndingSignalsStopTheRunAsSigtermDoes) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    const int signals[] = {SIGUSR1, SIGUSR2, SIGALRM, SIGVTALRM, SIGPROF, SIGIO,
                           SIGPWR,  SIGXCPU, SIGSTKFLT, SIGRTMIN, SIGRTMAX};
    int stopped = 0;
    bool replace = false;
    for (const int signal_number : signals) {
        stopped += expect_clean_stop(signal_number, replace, moment(0.1, 0.9)) ? 1 : 0;
        replace = !replace;
    }
    EXPECT_GT(stopped, 0) << "no run was still going when the signal came";
}

}  // namespace
