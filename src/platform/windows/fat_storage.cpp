// The FAT reader's storage on Windows: positioned reads of the open source,
// a volume (\\.\A:) or an image file alike, in whole aligned sectors
// (host/windows/volume_reads.h).
#include <io.h>
#include <windows.h>

#include <cerrno>
#include <cstdint>

#include "fat/fat_volume.h"
#include "host/windows/volume_reads.h"

int fat_storage_read(int fd, void* buffer, size_t bytes, uint64_t offset) {
    const intptr_t handle = _get_osfhandle(fd);
    if (handle == -1) return EBADF;
    errno = 0;  // a read refused before any call sets none
    if (os_read_volume_exact(reinterpret_cast<HANDLE>(handle), buffer, bytes, offset)) return 0;
    return errno != 0 ? errno : EIO;
}

void fat_storage_close(int fd) { _close(fd); }

int fat_storage_duplicate(int fd) { return _dup(fd); }
