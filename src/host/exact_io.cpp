/*
 * Moves bytes through pread, pwrite, write and read, hiding signal interruptions and, in the exact
 * calls, short transfers. After each partial transfer the loops advance the pointer, the remaining
 * count and the offset together, so the next call starts at the first byte not yet moved. Calls
 * that take an offset check the whole range before any byte moves. Nothing is undone on failure:
 * part of the bytes may already have gone through.
 */
#include "host/exact_io.h"

#include <unistd.h>

#include <cerrno>

namespace {

constexpr uint64_t MAX_FILE_OFFSET = INT64_MAX;  // off_t's reach

// The bytes from `offset` on fit below the largest offset.
bool within_files(size_t count, uint64_t offset) {
    // Testing `count` first keeps the subtraction from wrapping, and the sum offset + count is
    // never formed. With a count of 10, the largest offset accepted is INT64_MAX - 10.
    if (count > MAX_FILE_OFFSET || offset > MAX_FILE_OFFSET - count) {
        errno = EINVAL;
        return false;
    }
    return true;
}

// Writes at *offset, or at the file's position when `offset` is null.
bool write_whole(int fd, const void* bytes, size_t count, const uint64_t* offset) {
    const auto* at = static_cast<const uint8_t*>(bytes);
    uint64_t position = offset != nullptr ? *offset : 0;
    while (count > 0) {
        const ssize_t written = offset != nullptr ? pwrite(fd, at, count, static_cast<off_t>(position))
                                                  : write(fd, at, count);
        if (written < 0 && errno == EINTR) {
            continue;
        }
        if (written < 0) {
            return false;
        }
        // Without this exit a write that takes nothing would repeat for ever. errno is set by hand
        // because a call that did not fail gives none.
        if (written == 0) {
            errno = ENOSPC;
            return false;
        }
        at += written;
        count -= static_cast<size_t>(written);
        position += static_cast<uint64_t>(written);
    }
    return true;
}

}  // namespace

bool os_read_exact_at(int fd, void* out, size_t count, uint64_t offset) {
    if (!within_files(count, offset)) {
        return false;
    }
    auto* at = static_cast<uint8_t*>(out);
    while (count > 0) {
        const ssize_t got = pread(fd, at, count, static_cast<off_t>(offset));
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got < 0) {
            return false;
        }
        if (got == 0) {
            errno = EIO;  // the file is shorter than it was said to be
            return false;
        }
        at += got;
        count -= static_cast<size_t>(got);
        offset += static_cast<uint64_t>(got);
    }
    return true;
}

bool os_write_exact_at(int fd, const void* bytes, size_t count, uint64_t offset) {
    return within_files(count, offset) && write_whole(fd, bytes, count, &offset);
}

bool os_write_exact(int fd, const void* bytes, size_t count) {
    return write_whole(fd, bytes, count, nullptr);
}

// A short read is returned as it is; only an interruption leads to another call.
ssize_t os_read_some(int fd, void* out, size_t count) {
    ssize_t got;
    do {
        got = read(fd, out, count);
    } while (got < 0 && errno == EINTR);
    return got;
}
