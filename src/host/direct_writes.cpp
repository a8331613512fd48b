// The file writer on POSIX (host/file_writer.h): O_DIRECT requests in
// flight through io_uring, or one after another where the kernel has none,
// refuses it, or fails what the ring is handed.
#include "host/direct_writes.h"

#include <fcntl.h>
#include <linux/io_uring.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/uio.h>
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
iovec vectors[WRITER_BUFFERS];  // one per buffer, for the requests
bool buffers_taken = false;

// The submission and completion rings of the asynchronous requests, shared
// with the kernel (io_uring), held with the buffers.
struct Ring {
    int fd;  // -1 for none
    void* rings;
    size_t rings_bytes;
    void* completion_map;  // the rings' own map where the kernel gives two
    size_t completion_bytes;
    io_uring_sqe* entries;
    size_t entries_bytes;
    unsigned* submit_tail;
    unsigned* submit_mask;
    unsigned* submit_array;
    unsigned* complete_head;
    unsigned* complete_tail;
    unsigned* complete_mask;
    io_uring_cqe* completions;
};

Ring ring = {-1, nullptr, 0, nullptr, 0, nullptr, 0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};

void* map_ring(size_t bytes, off_t part) {
    void* at = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_POPULATE, ring.fd, part);
    return at == MAP_FAILED ? nullptr : at;
}

void close_ring() {
    if (ring.entries != nullptr) munmap(ring.entries, ring.entries_bytes);
    if (ring.completion_map != nullptr) munmap(ring.completion_map, ring.completion_bytes);
    if (ring.rings != nullptr) munmap(ring.rings, ring.rings_bytes);
    if (ring.fd >= 0) close(ring.fd);
    ring = Ring{-1, nullptr, 0, nullptr, 0, nullptr, 0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
}

// False where the kernel has no io_uring or refuses it (a container's
// filter, a switch): the requests are then written one by one.
bool open_ring() {
    io_uring_params params{};
    ring.fd = static_cast<int>(syscall(SYS_io_uring_setup, static_cast<unsigned>(WRITER_BUFFERS), &params));
    if (ring.fd < 0) {
        ring.fd = -1;
        return false;
    }
    const size_t submit_bytes = params.sq_off.array + params.sq_entries * sizeof(unsigned);
    const size_t complete_bytes = params.cq_off.cqes + params.cq_entries * sizeof(io_uring_cqe);
    const bool one_map = (params.features & IORING_FEAT_SINGLE_MMAP) != 0;
    ring.rings_bytes = one_map && complete_bytes > submit_bytes ? complete_bytes : submit_bytes;
    ring.rings = map_ring(ring.rings_bytes, IORING_OFF_SQ_RING);
    void* complete = ring.rings;
    if (ring.rings != nullptr && !one_map) {
        ring.completion_bytes = complete_bytes;
        ring.completion_map = map_ring(complete_bytes, IORING_OFF_CQ_RING);
        complete = ring.completion_map;
    }
    ring.entries_bytes = params.sq_entries * sizeof(io_uring_sqe);
    ring.entries = static_cast<io_uring_sqe*>(map_ring(ring.entries_bytes, IORING_OFF_SQES));
    if (ring.rings == nullptr || complete == nullptr || ring.entries == nullptr) {
        close_ring();
        return false;
    }
    auto* submit = static_cast<uint8_t*>(ring.rings);
    auto* completed = static_cast<uint8_t*>(complete);
    ring.submit_tail = reinterpret_cast<unsigned*>(submit + params.sq_off.tail);
    ring.submit_mask = reinterpret_cast<unsigned*>(submit + params.sq_off.ring_mask);
    ring.submit_array = reinterpret_cast<unsigned*>(submit + params.sq_off.array);
    ring.complete_head = reinterpret_cast<unsigned*>(completed + params.cq_off.head);
    ring.complete_tail = reinterpret_cast<unsigned*>(completed + params.cq_off.tail);
    ring.complete_mask = reinterpret_cast<unsigned*>(completed + params.cq_off.ring_mask);
    ring.completions = reinterpret_cast<io_uring_cqe*>(completed + params.cq_off.cqes);
    return true;
}

// Hands buffer `index` to the kernel, to be written at `offset`.
bool ring_submit(int index, int fd, uint64_t offset) {
    const unsigned tail = *ring.submit_tail;
    const unsigned slot = tail & *ring.submit_mask;
    io_uring_sqe* entry = &ring.entries[slot];
    memset(entry, 0, sizeof *entry);
    entry->opcode = IORING_OP_WRITEV;
    entry->fd = fd;
    entry->off = offset;
    entry->addr = reinterpret_cast<uint64_t>(&vectors[index]);
    entry->len = 1;
    entry->user_data = static_cast<uint64_t>(index);
    ring.submit_array[slot] = slot;
    __atomic_store_n(ring.submit_tail, tail + 1, __ATOMIC_RELEASE);
    long entered;
    do {
        entered = syscall(SYS_io_uring_enter, ring.fd, 1u, 0u, 0u, nullptr, 0);
    } while (entered < 0 && errno == EINTR);
    return entered == 1;
}

}  // namespace

bool os_ordinary_write(FileWriter* writer, const void* bytes, size_t count) {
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

namespace {

void fail(FileWriter* writer, int error) {
    if (writer->failure == 0) {
        writer->failure = error;
    }
}

// After the first request went through, a direct request refused as
// invalid was cut short by the largest file the file system keeps, to a
// length no direct request may have.
int direct_error(int error) { return error == EINVAL ? EFBIG : error; }

// Writes `count` bytes at `offset` straight to the disk (the descriptor is
// open for direct I/O), waited for; after a short write the rest is asked for
// again, so that the disk says why it took no more. False with errno set.
bool write_direct_now(int fd, const uint8_t* bytes, size_t count, uint64_t offset) {
    return os_write_exact_at(fd, bytes, count, offset);
}

// Takes finished requests in until buffer `index` is free, or every buffer
// for -1.
void collect(FileWriter* writer, int index) {
    if (ring.fd < 0) {
        return;  // nothing is ever in flight
    }
    for (;;) {
        unsigned head = *ring.complete_head;
        const unsigned tail = __atomic_load_n(ring.complete_tail, __ATOMIC_ACQUIRE);
        for (; head != tail; ++head) {
            const io_uring_cqe& done = ring.completions[head & *ring.complete_mask];
            writer->in_flight[done.user_data] = false;
            if (done.res != static_cast<int>(WRITER_BUFFER_BYTES)) {
                // What the request left undone is written here and now, so
                // that the disk itself says why: a failed request may be the
                // ring's refusal alone (a sandbox's partial io_uring), which
                // the same write made directly does not meet. The ring is
                // then not handed another.
                const size_t n = done.res > 0 ? static_cast<size_t>(done.res) : 0;
                const int index_done = static_cast<int>(done.user_data);
                if (!write_direct_now(writer->fd, buffers[index_done] + n, WRITER_BUFFER_BYTES - n,
                                      writer->offsets[index_done] + n)) {
                    fail(writer, direct_error(errno));
                } else if (done.res < 0) {
                    writer->asynchronous = false;
                }
            }
        }
        __atomic_store_n(ring.complete_head, head, __ATOMIC_RELEASE);
        bool pending = false;
        for (const bool in_flight : writer->in_flight) {
            pending = pending || in_flight;
        }
        if (!pending || (index >= 0 && !writer->in_flight[index])) {
            return;
        }
        const long waited = syscall(SYS_io_uring_enter, ring.fd, 0u, 1u, IORING_ENTER_GETEVENTS, nullptr, 0);
        if (waited < 0 && errno != EINTR) {
            // Their outcome cannot be learnt: the writing has failed.
            fail(writer, errno);
            memset(writer->in_flight, 0, sizeof writer->in_flight);
            return;
        }
    }
}

// Back to the ordinary path for good, once no request is in flight.
void leave_direct(FileWriter* writer) {
    const int flags = fcntl(writer->fd, F_GETFL);
    if (flags >= 0) {
        fcntl(writer->fd, F_SETFL, flags & ~O_DIRECT);
    }
    close_ring();
    writer->direct = false;
    writer->asynchronous = false;
}

// Whether a file may reach `end` bytes under the process's file size limit.
bool within_size_limit(uint64_t end) {
    rlimit limit{};
    return getrlimit(RLIMIT_FSIZE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY || end <= limit.rlim_cur;
}

// The buffer goes the ordinary way, and so does everything after it.
bool write_ordinary_from_now(FileWriter* writer, const uint8_t* buffer) {
    collect(writer, -1);
    if (writer->failure != 0) {
        errno = writer->failure;
        return false;
    }
    leave_direct(writer);
    const bool written = os_ordinary_write(writer, buffer, WRITER_BUFFER_BYTES);
    buffers_taken = false;
    writer->filled = 0;
    return written;
}

void set_size_ahead(FileWriter* writer, uint64_t end) {
    if (writer->size_ahead_refused || end <= writer->size_ahead) {
        return;
    }
    const uint64_t size = end + SIZE_AHEAD_STEP;
    // Never past a file size limit: the request that meets it fails as it
    // would have without.
    if (!within_size_limit(size)) {
        writer->size_ahead_refused = true;
        return;
    }
    // A refusal may come part way (FAT and exFAT write out every byte a file
    // grows by, and stop where the disk is full): the size is then cut back
    // at the end as after a size set ahead, whatever it came to.
    writer->size_ahead = size;
    if (ftruncate(writer->fd, static_cast<off_t>(size)) != 0) {
        writer->size_ahead_refused = true;  // the requests extend the file
    }
}

}  // namespace

bool os_direct_submit(FileWriter* writer) {
    uint8_t* buffer = buffers[writer->current];
    if (!within_size_limit(writer->buffered_at + WRITER_BUFFER_BYTES)) {
        // The limit would cut the request to a length no direct request may
        // have: the ordinary path meets it as it would have without.
        return write_ordinary_from_now(writer, buffer);
    }
    if (!writer->probed) {
        // The first request is waited for: a file system that took O_DIRECT
        // but not this alignment refuses it here, and all goes the ordinary way.
        if (!write_direct_now(writer->fd, buffer, WRITER_BUFFER_BYTES, writer->buffered_at)) {
            return errno == EINVAL ? write_ordinary_from_now(writer, buffer) : false;
        }
        writer->probed = true;
        writer->buffered_at += WRITER_BUFFER_BYTES;
        writer->filled = 0;
        return true;
    }
    set_size_ahead(writer, writer->buffered_at + WRITER_BUFFER_BYTES);
    // The ring only for a file of more than one buffer: many small files
    // (extract) would each pay for one they never use.
    if (writer->asynchronous && ring.fd < 0) {
        writer->asynchronous = open_ring();
    }
    bool sent = false;
    if (writer->asynchronous) {
        writer->offsets[writer->current] = writer->buffered_at;
        sent = ring_submit(writer->current, writer->fd, writer->buffered_at);
        writer->in_flight[writer->current] = sent;
        // A refused entry may stay in the ring: nothing is handed over again.
        writer->asynchronous = sent;
    }
    // Without room for another request in flight, the buffer is written now.
    if (!sent && !write_direct_now(writer->fd, buffer, WRITER_BUFFER_BYTES, writer->buffered_at)) {
        errno = direct_error(errno);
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

uint8_t* os_direct_buffer(FileWriter* writer) { return buffers[writer->current]; }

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
    for (int i = 0; i < WRITER_BUFFERS; ++i) {
        vectors[i] = iovec{buffers[i], WRITER_BUFFER_BYTES};
    }
    writer->asynchronous = true;  // once a second buffer is full (os_direct_submit)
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
        const bool written = os_ordinary_write(writer, buffers[writer->current], writer->filled);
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
    if (writer->direct) {
        // The requests still in flight are waited for: their buffers are let go next.
        collect(writer, -1);
        close_ring();
        buffers_taken = false;
        writer->direct = false;
    }
    writer->fd = -1;
}
