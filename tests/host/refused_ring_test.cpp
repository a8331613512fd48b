// A kernel that refuses io_uring, as a container's seccomp filter or
// kernel.io_uring_disabled does (its setup, or every handing over of a
// request, refused), and one that takes the ring but carries out none of
// its requests (a sandbox's partial io_uring answers such a write
// "invalid"): every byte still ends up in the file, straight from memory,
// and nothing fails. The first are a real filter in a child; the last is
// made by turning every request handed to the ring into one of no known
// kind, through this program's own syscall(), which the writer's calls reach.
#include <gtest/gtest.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <linux/filter.h>
#include <linux/io_uring.h>
#include <linux/seccomp.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstddef>

#include <cerrno>
#include <cstdarg>
#include <cstring>
#include <string>

#include "host/file_writer.h"
#include "platform/linux/child_process.h"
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

std::string bytes_to_write() {
    std::string data(WRITER_BUFFER_BYTES * 7 + 999, '\0');
    for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>(i * 7 + (i >> 12));
    return data;
}

// Writes `data` to a new file at `path` in the capture's pieces; true when
// every write and the finish went through.
bool write_file(const std::string& path, const std::string& data, bool* direct) {
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0) return false;
    FileWriter writer;
    os_writer_start(&writer, fd);
    *direct = writer.direct;
    bool written = true;
    for (size_t at = 0; at < data.size() && written; at += 65535) {
        written = os_writer_write(&writer, data.data() + at, std::min<size_t>(65535, data.size() - at));
    }
    written = written && os_writer_finish(&writer);
    os_writer_end(&writer);
    return close(fd) == 0 && written;
}

// Refuses system call `number` with `error`, for this process from now on.
bool refuse_system_call(long number, int error) {
    sock_filter filter[] = {
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, static_cast<uint32_t>(number), 0, 1),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | (static_cast<uint32_t>(error) & SECCOMP_RET_DATA)),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
    };
    sock_fprog program{static_cast<unsigned short>(sizeof filter / sizeof filter[0]), filter};
    return prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 && prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) == 0;
}

TEST(RefusedRing, AKernelThatRefusesTheRingGetsEveryByteWrittenDirectly) {
    struct Case {
        const char* what;
        long number;
        int error;
    };
    const Case cases[] = {
        {"io_uring_setup refused (seccomp, kernel.io_uring_disabled)", SYS_io_uring_setup, EPERM},
        {"io_uring_setup missing", SYS_io_uring_setup, ENOSYS},
        {"io_uring_enter refused", SYS_io_uring_enter, EPERM},
    };
    TempDir dir;
    const std::string data = bytes_to_write();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string path = dir.file("out.bin");
        const ChildResult child = run_child(ChildOutput::Pipe, 0, 0, {}, [&](int) {
            if (!refuse_system_call(c.number, c.error)) return 2;
            bool direct = false;
            if (!write_file(path, data, &direct)) return 1;
            return direct ? 0 : 3;
        });
        if (child.status == 3) GTEST_SKIP() << "the test directory's file system takes no direct writes";
        EXPECT_EQ(child.status, 0) << "1: the writing failed, 2: no filter could be set";
        EXPECT_TRUE(read_host_file(path) == data);
        unlink(path.c_str());
    }
}

TEST(RefusedRing, ARingWhoseRequestsFailGetsEveryByteWrittenDirectly) {
    TempDir dir;
    const std::string path = dir.file("out.bin");
    const std::string data = bytes_to_write();
    refusing = true;
    bool direct = false;
    const bool written = write_file(path, data, &direct);
    const int error = errno;
    refusing = false;
    if (entries != nullptr) munmap(entries, entry_count * sizeof(io_uring_sqe));
    entries = nullptr;
    if (!direct) GTEST_SKIP() << "the test directory's file system takes no direct writes: no ring is used";
    EXPECT_TRUE(written) << strerror(error);
    EXPECT_TRUE(read_host_file(path) == data);
}

}  // namespace
