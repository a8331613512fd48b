// The FAT reader's storage on Windows: positioned reads of the open source.
//
// Windows reads a volume handle (\\.\A:) only in whole sectors, into a
// buffer aligned on a sector, at an offset on a sector boundary. Every read
// goes that way, from an image file too: whole aligned sectors into a bounce
// buffer, of which the part asked for is copied out.
#include <io.h>
#include <windows.h>

#include <cstdint>
#include <cstring>

#include "fat/fat_volume.h"
#include "platform/disk.h"

namespace {

constexpr size_t BOUNCE_BYTES = 64 * 1024;  // a multiple of every sector size
constexpr size_t BOUNCE_ALIGNMENT = 4096;   // the largest sector size

alignas(BOUNCE_ALIGNMENT) uint8_t bounce[BOUNCE_BYTES];

// Whole sectors from `offset` (on a sector boundary) into the bounce buffer;
// true once at least `needed` bytes came: an image file may end inside its
// last sector.
bool read_sectors(HANDLE source, uint64_t offset, DWORD bytes, DWORD needed) {
    DWORD got = 0;
    while (got < needed) {
        OVERLAPPED at{};
        at.Offset = static_cast<DWORD>(offset + got);
        at.OffsetHigh = static_cast<DWORD>((offset + got) >> 32);
        DWORD n = 0;
        if (!ReadFile(source, bounce + got, bytes - got, &n, &at) || n == 0) {
            return false;  // an error, or the end of the source
        }
        got += n;
    }
    return true;
}

}  // namespace

bool source_read_exact(int fd, void* buffer, size_t bytes, uint64_t offset) {
    const intptr_t handle = _get_osfhandle(fd);
    if (handle == -1) {
        return false;
    }
    const HANDLE source = reinterpret_cast<HANDLE>(handle);
    auto* at = static_cast<uint8_t*>(buffer);
    while (bytes > 0) {
        if (offset > UINT64_MAX - bytes) {
            return false;
        }
        const uint64_t first = offset - offset % SECTOR_BYTES;
        const size_t skip = static_cast<size_t>(offset - first);
        size_t span = skip + bytes;
        if (span > BOUNCE_BYTES) {
            span = BOUNCE_BYTES;
        }
        const size_t whole = (span + SECTOR_BYTES - 1) / SECTOR_BYTES * SECTOR_BYTES;
        if (!read_sectors(source, first, static_cast<DWORD>(whole), static_cast<DWORD>(span))) {
            return false;
        }
        const size_t piece = span - skip;
        memcpy(at, bounce + skip, piece);
        at += piece;
        bytes -= piece;
        offset += piece;
    }
    return true;
}

void source_close(int fd) { _close(fd); }

int source_duplicate(int fd) { return _dup(fd); }
