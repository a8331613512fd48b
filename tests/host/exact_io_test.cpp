// Whole reads and writes: cut short by the file's end, a size limit, a full
// disk, or the largest offset; carried on across signals and short counts.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "host/exact_io.h"

namespace {

// Exercises exact reads and writes against real descriptors: a temporary file, a device that is
// always full, and pipes. One patterned byte sequence serves as the data, so a lost, repeated or
// shifted byte shows up in the comparison. The pipe test runs its blocking side on the test's own
// thread through a helper that keeps signalling that thread while a partner thread works the other
// end. Process-wide state such as signal handlers and the file size limit is changed for a test
// and put back afterwards.
std::vector<uint8_t> counting_bytes(size_t count) {
    std::vector<uint8_t> bytes(count);
    // The second term breaks the 256-byte period of i * 7: byte 0 is 0, byte 256 is 1.
    for (size_t i = 0; i < count; ++i) bytes[i] = static_cast<uint8_t>(i * 7 + i / 251);
    return bytes;
}

struct TemporaryFile {
    char path[32] = "/tmp/exact-io-XXXXXX";
    // Must stay declared behind path: members are initialised in order, and mkstemp replaces the
    // X's in path with the real name that the destructor unlinks.
    int fd = mkstemp(path);
    ~TemporaryFile() {
        close(fd);
        unlink(path);
    }
    uint64_t size() const {
        struct stat status {};
        fstat(fd, &status);
        return static_cast<uint64_t>(status.st_size);
    }
};

TEST(ExactIo, ReadsAndWritesStopAtTheFilesEnds) {
    TemporaryFile file;
    ASSERT_GE(file.fd, 0);
    const std::vector<uint8_t> bytes = counting_bytes(100);
    // The upper 60 bytes go first, past the end of an empty file; the second write fills the gap,
    // giving 100 bytes.
    ASSERT_TRUE(os_write_exact_at(file.fd, bytes.data(), 60, 40));
    ASSERT_TRUE(os_write_exact_at(file.fd, bytes.data(), 40, 0));
    std::vector<uint8_t> got(100);
    ASSERT_TRUE(os_read_exact_at(file.fd, got.data(), 40, 60));
    // File offset 60 lies 20 bytes into the block written at 40, hence bytes 20 to 59.
    EXPECT_EQ(std::vector<uint8_t>(got.begin(), got.begin() + 40), std::vector<uint8_t>(bytes.begin() + 20, bytes.begin() + 60));

    struct Case {
        size_t count;
        uint64_t offset;
        int error;
    } const cases[] = {
        {1, 100, EIO},                   // just behind the end
        {41, 60, EIO},                   // the end inside the read
        {4, INT64_MAX - 2, EINVAL},      // past the largest offset
        {SIZE_MAX, 0, EINVAL},
    };
    for (const Case& c : cases) {
        // Cleared so that an error left by the previous case cannot pass for this one.
        errno = 0;
        EXPECT_FALSE(os_read_exact_at(file.fd, got.data(), c.count, c.offset)) << c.count << " at " << c.offset;
        EXPECT_EQ(errno, c.error) << c.count << " at " << c.offset;
    }
    errno = 0;
    EXPECT_FALSE(os_write_exact_at(file.fd, bytes.data(), 4, INT64_MAX - 2));
    EXPECT_EQ(errno, EINVAL);
    EXPECT_EQ(file.size(), 100u);
}

// The write that crosses a size limit is cut short; the next one names why.
TEST(ExactIo, WriteAcrossASizeLimitKeepsWhatFitsAndFails) {
    TemporaryFile file;
    ASSERT_GE(file.fd, 0);
    constexpr rlim_t LIMIT = 4096;
    rlimit before{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &before), 0);
    // The soft limit may not exceed the hard one, so a lower hard limit would make LIMIT unusable.
    ASSERT_TRUE(before.rlim_max == RLIM_INFINITY || before.rlim_max >= LIMIT);
    // By default SIGXFSZ ends the process; ignored, the write fails with EFBIG instead.
    const sighandler_t old_handler = signal(SIGXFSZ, SIG_IGN);
    rlimit limited = before;
    limited.rlim_cur = LIMIT;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limited), 0);
    const std::vector<uint8_t> bytes = counting_bytes(100);
    errno = 0;
    const bool at_written = os_write_exact_at(file.fd, bytes.data(), bytes.size(), LIMIT - 10);
    const int at_error = errno;
    // os_write_exact starts at the file position. From 4066, 30 of the 100 bytes fit, and they
    // overwrite the 10 that the first write left at 4086.
    lseek(file.fd, LIMIT - 30, SEEK_SET);
    errno = 0;
    const bool written = os_write_exact(file.fd, bytes.data(), bytes.size());
    const int error = errno;
    // Restored before the results are checked, so a failed check cannot leave the limit on later
    // tests.
    setrlimit(RLIMIT_FSIZE, &before);
    signal(SIGXFSZ, old_handler);

    EXPECT_FALSE(at_written);
    EXPECT_EQ(at_error, EFBIG);
    EXPECT_FALSE(written);
    EXPECT_EQ(error, EFBIG);
    ASSERT_EQ(file.size(), LIMIT);
    std::vector<uint8_t> got(30);
    ASSERT_TRUE(os_read_exact_at(file.fd, got.data(), got.size(), LIMIT - 30));
    EXPECT_EQ(got, std::vector<uint8_t>(bytes.begin(), bytes.begin() + 30));
}

TEST(ExactIo, FullDiskIsAWriteError) {
    const int fd = open("/dev/full", O_WRONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    const uint8_t byte = 1;
    errno = 0;
    EXPECT_FALSE(os_write_exact(fd, &byte, 1));
    EXPECT_EQ(errno, ENOSPC);
    close(fd);
}

// An empty handler, not SIG_IGN: an ignored signal would not interrupt a blocking call.
void interrupt(int) {}

// Runs `partner` beside the calling thread while another thread interrupts
// the caller, again and again, with a signal that has no SA_RESTART.
template <typename Partner, typename Caller>
void interrupted(Partner partner, Caller caller) {
    struct sigaction action {};
    action.sa_handler = interrupt;
    struct sigaction old_action {};
    ASSERT_EQ(sigaction(SIGUSR1, &action, &old_action), 0);
    // Taken here because inside the lambda pthread_self would name the signalling thread.
    const pthread_t target = pthread_self();
    std::atomic<bool> done{false};
    std::thread signaller([&] {
        while (!done) {
            pthread_kill(target, SIGUSR1);
            usleep(50);
        }
    });
    std::thread other(partner);
    caller();
    // The signaller must be joined before the old action returns, as a late SIGUSR1 could
    // otherwise end the process. The caller must also have closed its pipe end by now, or joining
    // the partner could wait forever.
    done = true;
    signaller.join();
    other.join();
    sigaction(SIGUSR1, &old_action, nullptr);
}

constexpr size_t PIECE_BYTES = 1000;
constexpr size_t STREAM_BYTES = 2000 * PIECE_BYTES;  // far more than a pipe holds

// Both ends of a pipe, each blocking again and again beside a slow partner.
TEST(ExactIo, SignalsDoNotCutAStream) {
    const std::vector<uint8_t> bytes = counting_bytes(STREAM_BYTES);
    const sighandler_t old_pipe_handler = signal(SIGPIPE, SIG_IGN);
    int ends[2];
    ASSERT_EQ(pipe(ends), 0);
    std::vector<uint8_t> got;
    bool written = false;
    interrupted(
        [&] {
            uint8_t piece[PIECE_BYTES];
            ssize_t count;
            while ((count = read(ends[0], piece, sizeof piece)) > 0) {
                got.insert(got.end(), piece, piece + count);
                usleep(10);
            }
        },
        [&] {
            written = os_write_exact(ends[1], bytes.data(), bytes.size());
            // Closing the only write end lets the partner's read return 0 and its loop finish.
            close(ends[1]);
        });
    close(ends[0]);
    EXPECT_TRUE(written) << strerror(errno);
    EXPECT_TRUE(got == bytes) << got.size() << " bytes";

    ASSERT_EQ(pipe(ends), 0);
    got.clear();
    // Lives outside the lambda so the last result can be checked: 0 is the stream's end, a
    // negative count an error.
    ssize_t count = 0;
    interrupted(
        [&] {
            for (size_t at = 0; at < bytes.size(); at += PIECE_BYTES) {
                if (write(ends[1], bytes.data() + at, PIECE_BYTES) != static_cast<ssize_t>(PIECE_BYTES)) break;
                usleep(10);
            }
            close(ends[1]);
        },
        [&] {
            uint8_t piece[3 * PIECE_BYTES];
            while ((count = os_read_some(ends[0], piece, sizeof piece)) > 0) {
                got.insert(got.end(), piece, piece + count);
            }
            close(ends[0]);  // a writer left behind fails rather than waits
        });
    signal(SIGPIPE, old_pipe_handler);
    EXPECT_EQ(count, 0) << strerror(errno);
    EXPECT_TRUE(got == bytes) << got.size() << " bytes";
}

}  // namespace
