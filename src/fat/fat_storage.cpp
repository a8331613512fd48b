// The reader's storage: positioned reads of the open source, which the
// kernel may satisfy in parts, and its close.
#include <cstdint>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "fat/fat_volume.h"
#include "host/exact_io.h"

int fat_storage_read(int fd, void* buffer, size_t bytes, uint64_t offset) {
    errno = 0;  // a read refused before any call sets none
    if (os_read_exact_at(fd, buffer, bytes, offset)) return 0;
    return errno != 0 ? errno : EIO;
}

void fat_storage_close(int fd) {
    close(fd);
}

int fat_storage_duplicate(int fd) {
    return fcntl(fd, F_DUPFD_CLOEXEC, 0);
}
