// The file writer: every byte given ends up in the file, in order and no
// further, whatever the pieces and whether the file system takes direct
// writes (ext4, tmpfs) or not (ramfs); a second writer while the first holds
// the buffers goes the ordinary way; a size limit met by a request is a
// failure with EFBIG, not a cut file.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "host/file_writer.h"
#include "platform/linux/child_process.h"
#include "support/disk_images.h"

namespace {

constexpr size_t PIECE = 65535;  // as the capture writes

std::string bytes_of(size_t count, unsigned seed) {
    std::string bytes(count, '\0');
    for (size_t i = 0; i < count; ++i) bytes[i] = static_cast<char>((i * 131 + seed) ^ (i >> 9));
    return bytes;
}

// Writes `data` in pieces of at most `piece` bytes and finishes.
bool write_through(FileWriter* writer, const std::string& data, size_t piece) {
    for (size_t at = 0; at < data.size(); at += piece) {
        const size_t k = data.size() - at < piece ? data.size() - at : piece;
        if (!os_writer_write(writer, data.data() + at, k)) return false;
    }
    return os_writer_finish(writer);
}

class FileWriterTest : public ::testing::Test {
protected:
    void TearDown() override {
        for (const std::string& point : mounts) umount2(point.c_str(), MNT_DETACH);
    }
    // A directory on each file system: the test directory's own, and a tmpfs
    // and a ramfs where this machine lets the test mount them.
    std::vector<std::string> places() {
        std::vector<std::string> found{dir.path};
        for (const char* type : {"tmpfs", "ramfs"}) {
            const std::string point = dir.file(type);
            mkdir(point.c_str(), 0755);
            if (mount("qvt-writer", point.c_str(), type, 0, nullptr) == 0) {
                mounts.push_back(point);
                found.push_back(point);
            }
        }
        return found;
    }
    TempDir dir;
    std::vector<std::string> mounts;
};

TEST_F(FileWriterTest, EveryByteInOrderWhateverThePiecesAndTheFileSystem) {
    const size_t sizes[] = {0, 1000, WRITER_BUFFER_BYTES, WRITER_BUFFER_BYTES + 1,
                            WRITER_BUFFER_BYTES * 9 + 12345};
    for (const std::string& place : places()) {
        for (const size_t size : sizes) {
            for (const size_t piece : {PIECE, WRITER_BUFFER_BYTES * 2}) {
                SCOPED_TRACE(place + ": " + std::to_string(size) + " bytes in pieces of " + std::to_string(piece));
                const std::string path = place + "/out.bin";
                const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
                ASSERT_GE(fd, 0);
                const std::string data = bytes_of(size, static_cast<unsigned>(size + piece));
                FileWriter writer;
                os_writer_start(&writer, fd);
                EXPECT_TRUE(write_through(&writer, data, piece)) << strerror(errno);
                EXPECT_TRUE(os_writer_finish(&writer)) << "a second finish changes nothing";
                os_writer_end(&writer);
                ASSERT_EQ(close(fd), 0);
                EXPECT_TRUE(read_host_file(path) == data);  // the size too: nothing set ahead is left
                unlink(path.c_str());
            }
        }
    }
}

TEST_F(FileWriterTest, ASecondWriterGoesTheOrdinaryWay) {
    const int first_fd = open(dir.file("first").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int second_fd = open(dir.file("second").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(first_fd, 0);
    ASSERT_GE(second_fd, 0);
    FileWriter first;
    FileWriter second;
    os_writer_start(&first, first_fd);
    os_writer_start(&second, second_fd);
    EXPECT_FALSE(second.direct) << "the buffers are the first's";
    const std::string a = bytes_of(WRITER_BUFFER_BYTES * 3 + 7, 1);
    const std::string b = bytes_of(WRITER_BUFFER_BYTES * 2 + 9, 2);
    // Interleaved, as two images written at once would be.
    for (size_t at = 0; at < a.size() || at < b.size(); at += PIECE) {
        if (at < a.size()) {
            ASSERT_TRUE(os_writer_write(&first, a.data() + at, std::min(PIECE, a.size() - at)));
        }
        if (at < b.size()) {
            ASSERT_TRUE(os_writer_write(&second, b.data() + at, std::min(PIECE, b.size() - at)));
        }
    }
    EXPECT_TRUE(os_writer_finish(&first));
    EXPECT_TRUE(os_writer_finish(&second));
    os_writer_end(&first);
    os_writer_end(&second);
    close(first_fd);
    close(second_fd);
    EXPECT_TRUE(read_host_file(dir.file("first")) == a);
    EXPECT_TRUE(read_host_file(dir.file("second")) == b);
}

TEST_F(FileWriterTest, ASizeLimitMetByARequestIsEfbig) {
    // In a child: the limit is the process's.
    const std::string path = dir.file("limited.bin");
    const ChildResult child = run_child(ChildOutput::Pipe, 0, 0, {}, [&](int) {
        signal(SIGXFSZ, SIG_IGN);
        const rlimit limit{WRITER_BUFFER_BYTES * 3 + 100, RLIM_INFINITY};
        setrlimit(RLIMIT_FSIZE, &limit);
        const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        FileWriter writer;
        os_writer_start(&writer, fd);
        const bool written = write_through(&writer, bytes_of(WRITER_BUFFER_BYTES * 6, 3), PIECE);
        const int error = errno;
        os_writer_end(&writer);
        return !written && (error == EFBIG || error == ENOSPC) ? 0 : 1;
    });
    EXPECT_EQ(child.status, 0) << "the limit went unnoticed, or was met otherwise";
}

}  // namespace
