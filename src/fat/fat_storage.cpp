// The reader's storage: positioned reads of the open source, which the
// kernel may satisfy in parts, and its close.
#include <cerrno>
#include <cstdint>
#include <fcntl.h>
#include <unistd.h>

#include "fat/fat_volume.h"

bool source_read_exact(int fd, void* buffer, size_t bytes, uint64_t offset) {
    uint8_t* at = static_cast<uint8_t*>(buffer);
    while (bytes > 0) {
        if (offset > static_cast<uint64_t>(INT64_MAX) - bytes) {
            return false;
        }
        ssize_t got = pread(fd, at, bytes, static_cast<off_t>(offset));
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got <= 0) {
            return false;  // an error, or the end of the source
        }
        at += got;
        bytes -= static_cast<size_t>(got);
        offset += static_cast<uint64_t>(got);
    }
    return true;
}

void source_close(int fd) {
    close(fd);
}

int source_duplicate(int fd) {
    return fcntl(fd, F_DUPFD_CLOEXEC, 0);
}
