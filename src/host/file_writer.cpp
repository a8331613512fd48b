#include "host/file_writer.h"

#include <fcntl.h>
#include <linux/aio_abi.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "host/exact_io.h"

namespace {

// Every request's memory, offset and length are multiples of this: the
// largest logical block of the disks met, so any of them takes it.
constexpr size_t DIRECT_ALIGNMENT = 4096;
static_assert(WRITER_BUFFER_BYTES % DIRECT_ALIGNMENT == 0, "whole blocks only");
// The file's size is set this far ahead of the requests.
constexpr uint64_t SIZE_AHEAD_STEP = 64 * 1024 * 1024;
// Ordinary path: writeback is started every this many bytes.
constexpr uint64_t WRITEBACK_STEP_BYTES = 4 * 1024 * 1024;

alignas(DIRECT_ALIGNMENT) uint8_t buffers[WRITER_BUFFERS][WRITER_BUFFER_BYTES];
bool buffers_taken = false;

bool ordinary_write(FileWriter* writer, const void* bytes, size_t count) {
    if (!os_write_exact_at(writer->fd, bytes, count, writer->buffered_at)) {
        return false;
    }
    writer->buffered_at += count;
    if (writer->buffered_at - writer->writeback_from >= WRITEBACK_STEP_BYTES) {
        // Only a start: nothing waits here, and a failure is left to fsync.
        sync_file_range(writer->fd, static_cast<off_t>(writer->writeback_from),
                        static_cast<off_t>(writer->buffered_at - writer->writeback_from), SYNC_FILE_RANGE_WRITE);
        writer->writeback_from = writer->buffered_at;
    }
    return true;
}

void fail(FileWriter* writer, int error) {
    if (writer->failure == 0) {
        writer->failure = error;
    }
}

// Takes finished requests in until buffer `index` is free, or every buffer
// for -1.
void collect(FileWriter* writer, int index) {
    for (;;) {
        bool pending = false;
        for (const bool in_flight : writer->in_flight) {
            pending = pending || in_flight;
        }
        if (!pending || (index >= 0 && !writer->in_flight[index])) {
            return;
        }
        io_event events[WRITER_BUFFERS];
        const long got = syscall(SYS_io_getevents, writer->context, 1L, static_cast<long>(WRITER_BUFFERS), events,
                                 nullptr);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got < 0) {
            // Their outcome cannot be learnt: the writing has failed.
            fail(writer, errno);
            memset(writer->in_flight, 0, sizeof writer->in_flight);
            return;
        }
        for (long k = 0; k < got; ++k) {
            writer->in_flight[events[k].data] = false;
            if (events[k].res < 0) {
                fail(writer, static_cast<int>(-events[k].res));
            } else if (static_cast<uint64_t>(events[k].res) != WRITER_BUFFER_BYTES) {
                fail(writer, ENOSPC);  // a short direct write: the disk took no more
            }
        }
    }
}

// Back to the ordinary path for good, once no request is in flight.
void leave_direct(FileWriter* writer) {
    const int flags = fcntl(writer->fd, F_GETFL);
    if (flags >= 0) {
        fcntl(writer->fd, F_SETFL, flags & ~O_DIRECT);
    }
    if (writer->context != 0) {
        syscall(SYS_io_destroy, writer->context);
        writer->context = 0;
    }
    writer->direct = false;
    writer->asynchronous = false;
}

void set_size_ahead(FileWriter* writer, uint64_t end) {
    if (writer->size_ahead_refused || end <= writer->size_ahead) {
        return;
    }
    const uint64_t size = end + SIZE_AHEAD_STEP;
    // Never past a file size limit: the request that meets it fails as it
    // would have without.
    rlimit limit{};
    if (getrlimit(RLIMIT_FSIZE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY && size > limit.rlim_cur) {
        writer->size_ahead_refused = true;
        return;
    }
    if (ftruncate(writer->fd, static_cast<off_t>(size)) == 0) {
        writer->size_ahead = size;
    } else {
        writer->size_ahead_refused = true;  // the requests extend the file
    }
}

// One direct write of the buffer, waited for.
bool write_direct_now(FileWriter* writer, const uint8_t* buffer) {
    ssize_t n;
    do {
        n = pwrite(writer->fd, buffer, WRITER_BUFFER_BYTES, static_cast<off_t>(writer->buffered_at));
    } while (n < 0 && errno == EINTR);
    if (n >= 0 && static_cast<size_t>(n) != WRITER_BUFFER_BYTES) {
        errno = ENOSPC;  // a short direct write: the disk took no more
        n = -1;
    }
    return n >= 0;
}

// The full buffer goes to the disk; the next one is made free.
bool submit(FileWriter* writer) {
    uint8_t* buffer = buffers[writer->current];
    if (!writer->probed) {
        // The first request is waited for: a file system that took O_DIRECT
        // but not this alignment refuses it here, and all goes the ordinary way.
        if (!write_direct_now(writer, buffer)) {
            if (errno != EINVAL) {
                return false;
            }
            leave_direct(writer);
            const bool written = ordinary_write(writer, buffer, WRITER_BUFFER_BYTES);
            buffers_taken = false;
            writer->filled = 0;
            return written;
        }
        writer->probed = true;
        writer->buffered_at += WRITER_BUFFER_BYTES;
        writer->filled = 0;
        return true;
    }
    set_size_ahead(writer, writer->buffered_at + WRITER_BUFFER_BYTES);
    bool sent = false;
    if (writer->asynchronous) {
        iocb request{};
        request.aio_data = static_cast<uint64_t>(writer->current);
        request.aio_lio_opcode = IOCB_CMD_PWRITE;
        request.aio_fildes = static_cast<uint32_t>(writer->fd);
        request.aio_buf = reinterpret_cast<uint64_t>(buffer);
        request.aio_nbytes = WRITER_BUFFER_BYTES;
        request.aio_offset = static_cast<int64_t>(writer->buffered_at);
        iocb* list[1] = {&request};
        sent = syscall(SYS_io_submit, writer->context, 1L, list) == 1;
        writer->in_flight[writer->current] = sent;
    }
    // Without room for another request in flight, the buffer is written now.
    if (!sent && !write_direct_now(writer, buffer)) {
        return false;
    }
    writer->buffered_at += WRITER_BUFFER_BYTES;
    writer->filled = 0;
    writer->current = (writer->current + 1) % WRITER_BUFFERS;
    collect(writer, writer->current);
    if (writer->failure != 0) {
        errno = writer->failure;
        return false;
    }
    return true;
}

}  // namespace

void os_writer_start(FileWriter* writer, int fd) {
    *writer = FileWriter{};
    writer->fd = fd;
    if (buffers_taken) {
        return;
    }
    const int flags = fcntl(fd, F_GETFL);
    if (flags < 0 || fcntl(fd, F_SETFL, flags | O_DIRECT) != 0) {
        return;  // no direct I/O here (ramfs, some FUSE file systems)
    }
    buffers_taken = true;
    writer->direct = true;
    aio_context_t context = 0;
    if (syscall(SYS_io_setup, static_cast<long>(WRITER_BUFFERS), &context) == 0) {
        writer->context = context;
        writer->asynchronous = true;
    }
}

bool os_writer_write(FileWriter* writer, const void* bytes, size_t count) {
    if (writer->failure != 0) {
        errno = writer->failure;
        return false;
    }
    const auto* from = static_cast<const uint8_t*>(bytes);
    while (count > 0 && writer->direct) {
        const size_t room = WRITER_BUFFER_BYTES - writer->filled;
        const size_t k = count < room ? count : room;
        memcpy(buffers[writer->current] + writer->filled, from, k);
        writer->filled += static_cast<uint32_t>(k);
        from += k;
        count -= k;
        if (writer->filled == WRITER_BUFFER_BYTES && !submit(writer)) {
            return false;
        }
    }
    return count == 0 || ordinary_write(writer, from, count);
}

bool os_writer_finish(FileWriter* writer) {
    if (writer->direct) {
        collect(writer, -1);
        if (writer->failure != 0) {
            errno = writer->failure;
            return false;
        }
        // The unaligned rest goes the ordinary way.
        leave_direct(writer);
        const bool written = ordinary_write(writer, buffers[writer->current], writer->filled);
        buffers_taken = false;
        writer->filled = 0;
        if (!written) {
            fail(writer, errno);
        }
    }
    if (writer->failure == 0 && writer->size_ahead > writer->buffered_at) {
        if (ftruncate(writer->fd, static_cast<off_t>(writer->buffered_at)) != 0) {
            fail(writer, errno);
        }
        writer->size_ahead = writer->buffered_at;
    }
    if (writer->failure != 0) {
        errno = writer->failure;
        return false;
    }
    return true;
}

void os_writer_end(FileWriter* writer) {
    if (writer->context != 0) {
        // Waits for the requests still in flight: their buffers are let go next.
        syscall(SYS_io_destroy, writer->context);
        writer->context = 0;
    }
    if (writer->direct) {
        buffers_taken = false;
        writer->direct = false;
    }
    writer->fd = -1;
}
