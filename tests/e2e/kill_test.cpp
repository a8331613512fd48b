// A large capture stopped at random moments: kill -9 never leaves a partial
// image at the image path, with or without /R, and SIGTERM leaves nothing at
// all. A moment is a point in the run's progress, how many bytes it has
// written, not a time, so that a loaded machine moves no signal past the end
// of the run. The moments are drawn afresh each run; a failure names its
// seed. One run of each kind is also stopped (SIGSTOP) while its image is
// still incomplete before the signal comes, so that each surely meets a run
// cut short, however the moments fall.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <string.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "settings/exit_status.h"
#include "support/disk_images.h"
#include "support/process.h"
#include "support/qvtboot_run.h"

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
};
LargeCapture* large = nullptr;

pid_t start_qvtboot(const std::string& image_path, bool replace) {
    std::vector<std::string> args{QVTBOOT_BINARY, "A:", image_path, "/B"};
    if (replace) {
        args.push_back("/R");
    }
    return start_program(args, {"QVTBOOT_DRIVE_A=" + large->disk});
}

// The bytes the run has written so far: its image and a little console
// output. Bytes through the page cache count as handed to write(2) (wchar),
// bytes sent straight to the disk as sent to storage (write_bytes); each
// counts in one of the two, a page-cache write in both. -1 when they cannot
// be read, as once the run has ended.
long long written_bytes(pid_t pid) {
    const int fd = open(("/proc/" + std::to_string(pid) + "/io").c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return -1;
    char text[512];
    const ssize_t got = read(fd, text, sizeof text - 1);
    close(fd);
    if (got <= 0) return -1;
    text[got] = '\0';
    const char* handed = strstr(text, "wchar: ");
    const char* stored = strstr(text, "\nwrite_bytes: ");
    if (handed == nullptr || stored == nullptr) return -1;
    return std::max(strtoll(handed + 7, nullptr, 10), strtoll(stored + 14, nullptr, 10));
}

// True once the run has ended; it is left for waitpid to reap.
bool has_ended(pid_t pid) {
    siginfo_t info{};
    return waitid(P_PID, pid, &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == pid;
}

// Waits until the run has written `bytes`, or has ended.
void wait_for_progress(pid_t pid, uint64_t bytes) {
    constexpr timespec POLL{0, 200 * 1000};
    while (!has_ended(pid) && written_bytes(pid) < static_cast<long long>(bytes)) {
        nanosleep(&POLL, nullptr);
    }
}

// Starts a run into directory, sends `signal_number` once it has written
// `bytes` (or has ended) and returns the wait status.
int run_and_signal(const std::string& directory, bool replace, int signal_number, uint64_t bytes) {
    const pid_t pid = start_qvtboot(directory + "/" + IMAGE_NAME, replace);
    if (pid < 0) {
        ADD_FAILURE() << "qvtboot could not be started";
        return -1;
    }
    wait_for_progress(pid, bytes);
    kill(pid, signal_number);
    return wait_program(pid);
}

// Starts a run into directory, after putting `before` at the image path
// when it is not empty, and stops it (SIGSTOP) once it has written half the
// image. True, with the run stopped, when it has not yet written the whole
// image. A loaded machine may let a run go further before the stop takes
// hold: such a run is reaped and another started, a few times.
bool stop_mid_write(const std::string& directory, bool replace, const std::string& before, pid_t* pid) {
    constexpr int TRIES = 3;
    const std::string image_path = directory + "/" + IMAGE_NAME;
    for (int attempt = 0; attempt < TRIES; ++attempt) {
        for (const std::string& name : directory_names(directory)) {
            unlink((directory + "/" + name).c_str());
        }
        if (!before.empty()) {
            write_host_file(image_path, before);
        }
        *pid = start_qvtboot(image_path, replace);
        if (*pid < 0) {
            ADD_FAILURE() << "qvtboot could not be started";
            return false;
        }
        wait_for_progress(*pid, large->image.size() / 2);
        kill(*pid, SIGSTOP);
        const int status = wait_program(*pid, WUNTRACED);
        if (!WIFSTOPPED(status)) continue;  // it had ended already
        if (written_bytes(*pid) < static_cast<long long>(large->image.size())) return true;
        kill(*pid, SIGKILL);
        wait_program(*pid);
    }
    return false;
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
        // The old image: a capture of a small diskette.
        const std::string small = large->dir.file("small.img");
        make_fat_image(small, 360);
        add_file(small, "OLD.SYS", patterned_bytes(5000, 99));
        const std::string old_path = large->dir.file("OLD.QVT");
        run_qvtboot({"A:", old_path, "/B"}, {"QVTBOOT_DRIVE_A=" + small});
        large->old_image = read_host_file(old_path);

        const std::string reference = large->dir.file("REFERENCE.QVT");
        ASSERT_EQ(run_qvtboot({"A:", reference, "/B"}, {"QVTBOOT_DRIVE_A=" + large->disk}).status, 0)
            << "the whole run failed";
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

    // A moment in a run, as the bytes of the image written by then: from
    // `from` to `to` of the whole image, where all of it (1 and past) means
    // the moments while the run flushes, renames and closes its image.
    uint64_t moment(double from, double to) {
        const double share = std::uniform_real_distribution<double>(from, to)(random);
        return static_cast<uint64_t>(std::min(share, 1.0) * static_cast<double>(large->image.size()));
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
    for (int run = 0; run < RUNS; ++run) {
        TempDir out;
        const uint64_t bytes = moment(0.0, 1.1);
        const int status = run_and_signal(out.path, false, SIGKILL, bytes);
        const Leftovers left = leftovers_in(out.path);
        SCOPED_TRACE("run " + std::to_string(run) + ", SIGKILL at " + std::to_string(bytes) + " bytes");
        EXPECT_TRUE(left.others.empty()) << left.others[0];
        if (left.present) {
            EXPECT_TRUE(left.image == large->image) << "a partial image at the image path";
        }
        if (!WIFSIGNALED(status)) {
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
            EXPECT_TRUE(left.present);
            EXPECT_EQ(left.temp_files, 0);
        }
    }
}

TEST_F(KillCapture, KillNineInTheMiddleOfWritingLeavesNoImage) {
    TempDir out;
    pid_t pid = -1;
    ASSERT_TRUE(stop_mid_write(out.path, false, "", &pid)) << "no run could be stopped mid-write";
    kill(pid, SIGKILL);
    EXPECT_TRUE(WIFSIGNALED(wait_program(pid)));
    const Leftovers left = leftovers_in(out.path);
    EXPECT_FALSE(left.present) << "a partial image at the image path";
    EXPECT_EQ(left.temp_files, 1);  // nothing runs after kill -9 to remove it
    EXPECT_TRUE(left.others.empty()) << left.others[0];
}

TEST_F(KillCapture, KillNineWithReplaceKeepsTheOldImageOrTheWholeNewOne) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    for (int run = 0; run < RUNS; ++run) {
        TempDir out;
        const std::string image_path = out.file(IMAGE_NAME);
        write_host_file(image_path, large->old_image);
        const uint64_t bytes = moment(0.0, 1.1);
        run_and_signal(out.path, true, SIGKILL, bytes);
        const Leftovers left = leftovers_in(out.path);
        SCOPED_TRACE("run " + std::to_string(run) + ", SIGKILL at " + std::to_string(bytes) + " bytes");
        EXPECT_TRUE(left.others.empty()) << left.others[0];
        ASSERT_TRUE(left.present) << "the old image is gone and no new one took its place";
        EXPECT_TRUE(left.image == large->old_image || left.image == large->image)
            << "the image path holds a partial image (" << left.image.size() << " bytes)";
    }
}

TEST_F(KillCapture, KillNineInTheMiddleOfAReplacementKeepsTheOldImage) {
    TempDir out;
    pid_t pid = -1;
    ASSERT_TRUE(stop_mid_write(out.path, true, large->old_image, &pid))
        << "no run could be stopped mid-write";
    kill(pid, SIGKILL);
    EXPECT_TRUE(WIFSIGNALED(wait_program(pid)));
    const Leftovers left = leftovers_in(out.path);
    ASSERT_TRUE(left.present) << "the old image is gone";
    EXPECT_TRUE(left.image == large->old_image)
        << "the image path holds " << left.image.size() << " bytes, not the old image";
    EXPECT_EQ(left.temp_files, 1);
    EXPECT_TRUE(left.others.empty()) << left.others[0];
}

// One run stopped by `signal_number` once it has written `bytes`: the
// signal ends it with status 128+n and nothing is left but the image path as
// it was, or the whole new image if the signal came as the run was closing.
void expect_clean_stop(int signal_number, bool replace, uint64_t bytes) {
    TempDir out;
    const std::string image_path = out.file(IMAGE_NAME);
    if (replace) {
        write_host_file(image_path, large->old_image);
    }
    const int status = run_and_signal(out.path, replace, signal_number, bytes);
    const Leftovers left = leftovers_in(out.path);
    SCOPED_TRACE(std::string(strsignal(signal_number)) + (replace ? ", with /R" : "") + ", at " +
                 std::to_string(bytes) + " bytes");
    EXPECT_TRUE(left.others.empty()) << left.others[0];
    EXPECT_EQ(left.temp_files, 0) << "the signal left the temporary file";
    if (WIFEXITED(status) && WEXITSTATUS(status) == 0) {
        EXPECT_TRUE(left.present && left.image == large->image);  // it ended first
        return;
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
}

// One run stopped by `signal_number` while its image is surely incomplete:
// status 128+n, the image path as it was, no temporary file.
void expect_clean_stop_mid_write(int signal_number, bool replace) {
    SCOPED_TRACE(std::string(strsignal(signal_number)) + (replace ? ", with /R" : "") + ", mid-write");
    TempDir out;
    const std::string before = replace ? large->old_image : "";
    pid_t pid = -1;
    ASSERT_TRUE(stop_mid_write(out.path, replace, before, &pid)) << "no run could be stopped mid-write";
    kill(pid, signal_number);  // held while the run is stopped
    kill(pid, SIGCONT);
    const int status = wait_program(pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 128 + signal_number) << "wait status " << status;
    const Leftovers left = leftovers_in(out.path);
    EXPECT_EQ(left.present, replace);
    EXPECT_TRUE(left.image == before) << "the image path holds " << left.image.size() << " bytes";
    EXPECT_EQ(left.temp_files, 0) << "the signal left the temporary file";
    EXPECT_TRUE(left.others.empty()) << left.others[0];
}

TEST_F(KillCapture, SigtermEndsWithStatus143AndLeavesNothing) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    for (int run = 0; run < RUNS / 2; ++run) {
        SCOPED_TRACE("run " + std::to_string(run));
        for (const bool replace : {false, true}) {
            expect_clean_stop(SIGTERM, replace, moment(0.1, 0.9));
        }
    }
}

TEST_F(KillCapture, SigtermInTheMiddleOfWritingEndsWithStatus143AndLeavesNothing) {
    for (const bool replace : {false, true}) {
        expect_clean_stop_mid_write(SIGTERM, replace);
    }
}

// Every other signal whose default action would end the process (and leave
// the temporary file) stops the run as SIGTERM does. Crash signals, and the
// ignored ones, are not among them. Each comes while the run is stopped
// mid-write, so that each surely meets a run still going.
// SIGINT (a kill -INT, a supervisor's Ctrl-C, a terminal the run could not
// take) stops the run as ESC does: ESC's status, and nothing left.
TEST_F(KillCapture, SigintStopsTheRunAsEscDoes) {
    TempDir out;
    pid_t pid = -1;
    ASSERT_TRUE(stop_mid_write(out.path, false, "", &pid)) << "no run could be stopped mid-write";
    kill(pid, SIGINT);
    kill(pid, SIGCONT);
    const int status = wait_program(pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == EXIT_ESCAPE) << "wait status " << status;
    EXPECT_TRUE(directory_names(out.path).empty());
}

TEST_F(KillCapture, OtherEndingSignalsStopTheRunAsSigtermDoes) {
    const int signals[] = {SIGUSR1, SIGUSR2, SIGALRM, SIGVTALRM, SIGPROF, SIGIO,
                           SIGPWR,  SIGXCPU, SIGSTKFLT, SIGRTMIN, SIGRTMAX};
    bool replace = false;
    for (const int signal_number : signals) {
        expect_clean_stop_mid_write(signal_number, replace);
        replace = !replace;
    }
}

}  // namespace
