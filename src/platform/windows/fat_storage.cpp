// The FAT reader's storage on Windows: positioned reads of the open source.
//
// Windows reads a volume handle (\\.\A:) only in whole sectors, into a
// buffer aligned on a sector, at an offset on a sector boundary; a drive
// may have sectors of 512 to 4096 bytes. Every read goes that way, from an
// image file too: whole aligned sectors into a bounce buffer, of which the
// part asked for is copied out.
#include <io.h>
#include <windows.h>

#include <cstdint>
#include <cstring>

#include "fat/boot_params.h"
#include "fat/fat_volume.h"
#include "platform/disk.h"

namespace {

constexpr size_t BOUNCE_BYTES = 64 * 1024;  // a multiple of every sector size
static_assert(BOUNCE_BYTES % MAX_SECTOR_BYTES == 0);

alignas(MAX_SECTOR_BYTES) uint8_t bounce[BOUNCE_BYTES];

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

// Reads from `offset` on at most one bounce buffer, in whole units of
// `unit` bytes; *piece: how many of `bytes` came.
bool read_piece(HANDLE source, uint8_t* to, size_t bytes, uint64_t offset, size_t unit, size_t* piece) {
    const uint64_t first = offset - offset % unit;
    const size_t skip = static_cast<size_t>(offset - first);
    size_t span = skip + bytes;
    if (span > BOUNCE_BYTES) {
        span = BOUNCE_BYTES;
    }
    const size_t whole = (span + unit - 1) / unit * unit;
    if (!read_sectors(source, first, static_cast<DWORD>(whole), static_cast<DWORD>(span))) {
        return false;
    }
    *piece = span - skip;
    memcpy(to, bounce + skip, *piece);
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
        // The drive's sector size is not known here: units of the largest
        // (4096) suit every drive, but for a volume whose end is no multiple
        // of them; there, units of 512 bytes. Wine takes either.
        size_t piece = 0;
        if (!read_piece(source, at, bytes, offset, MAX_SECTOR_BYTES, &piece) &&
            !read_piece(source, at, bytes, offset, SECTOR_BYTES, &piece)) {
            return false;
        }
        at += piece;
        bytes -= piece;
        offset += piece;
    }
    return true;
}

void source_close(int fd) { _close(fd); }

int source_duplicate(int fd) { return _dup(fd); }
