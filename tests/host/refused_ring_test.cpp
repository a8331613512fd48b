// A kernel that takes the ring of asynchronous requests but carries out none
// of them (a sandbox's partial io_uring answers such a write "invalid"):
// the writer writes each such buffer again, itself, and every byte still
// ends up in the file, with no failure. The kernel's refusal is made here
// by turning every request handed to the ring into one of no known kind,
// through this program's own syscall(), which the writer's calls reach.
#include <gtest/gtest.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <linux/io_uring.h>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstring>
#include <string>

#include "host/file_writer.h"
#include "support/disk_images.h"

namespace {

constexpr uint8_t NO_SUCH_REQUEST = 0xFE;  // past every opcode the kernel knows

bool refusing = false;
io_uring_sqe* entries = nullptr;  // the ring's own, mapped again here
unsigned entry_count = 0;

using SyscallFunction = long (*)(long, ...);

}  // namespace

extern "C" long syscall(long number, ...) {
    va_list arguments;
    va_start(arguments, number);
    long a[6];
    for (long& argument : a) argument = va_arg(arguments, long);
    va_end(arguments);
    static const auto real = reinterpret_cast<SyscallFunction>(dlsym(RTLD_NEXT, "syscall"));
    if (refusing && number == SYS_io_uring_enter && a[1] > 0 && entries != nullptr) {
        for (unsigned i = 0; i < entry_count; ++i) entries[i].opcode = NO_SUCH_REQUEST;
    }
    const long result = real(number, a[0], a[1], a[2], a[3], a[4], a[5]);
    if (refusing && number == SYS_io_uring_setup && result >= 0) {
        const auto* params = reinterpret_cast<const io_uring_params*>(a[1]);
        entry_count = params->sq_entries;
        void* at = mmap(nullptr, entry_count * sizeof(io_uring_sqe), PROT_READ | PROT_WRITE, MAP_SHARED,
                        static_cast<int>(result), IORING_OFF_SQES);
        entries = at == MAP_FAILED ? nullptr : static_cast<io_uring_sqe*>(at);
    }
    return result;
}

namespace {

TEST(RefusedRing, EveryByteIsWrittenWithoutTheRing) {
    TempDir dir;
    const std::string path = dir.file("out.bin");
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0);
    std::string data(WRITER_BUFFER_BYTES * 7 + 999, '\0');
    for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>(i * 7 + (i >> 12));
    refusing = true;
    FileWriter writer;
    os_writer_start(&writer, fd);
    if (!writer.direct) {
        refusing = false;
        close(fd);
        GTEST_SKIP() << "the test directory's file system takes no direct writes: no ring is used";
    }
    bool written = true;
    for (size_t at = 0; at < data.size() && written; at += 65535) {
        written = os_writer_write(&writer, data.data() + at, std::min<size_t>(65535, data.size() - at));
    }
    written = written && os_writer_finish(&writer);
    const int error = errno;
    os_writer_end(&writer);
    refusing = false;
    if (entries != nullptr) munmap(entries, entry_count * sizeof(io_uring_sqe));
    entries = nullptr;
    close(fd);
    EXPECT_TRUE(written) << strerror(error);
    EXPECT_TRUE(read_host_file(path) == data);
}

}  // namespace
