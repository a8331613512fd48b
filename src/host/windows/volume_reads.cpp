#include "host/windows/volume_reads.h"

#include <cerrno>
#include <cstring>

#include "host/windows/last_error.h"

namespace {

constexpr size_t LARGEST_SECTOR_BYTES = 4096;
constexpr size_t SMALLEST_SECTOR_BYTES = 512;
constexpr size_t BOUNCE_BYTES = 64 * 1024;  // a multiple of every sector size
static_assert(BOUNCE_BYTES % LARGEST_SECTOR_BYTES == 0);

alignas(LARGEST_SECTOR_BYTES) uint8_t bounce[BOUNCE_BYTES];

// Reads `bytes` (whole units) from `first` (on a unit boundary) into the
// bounce buffer until they are all there or the source ends: how many came,
// or -1 on an error.
long long fill_bounce(HANDLE source, uint64_t first, size_t bytes) {
    size_t got = 0;
    while (got < bytes) {
        OVERLAPPED at{};
        at.Offset = static_cast<DWORD>(first + got);
        at.OffsetHigh = static_cast<DWORD>((first + got) >> 32);
        DWORD n = 0;
        if (!ReadFile(source, bounce + got, static_cast<DWORD>(bytes - got), &n, &at)) {
            if (GetLastError() == ERROR_HANDLE_EOF) {
                break;
            }
            return -1;
        }
        if (n == 0) {
            break;  // the end of the source
        }
        got += n;
    }
    return static_cast<long long>(got);
}

// One bounce buffer's worth from `offset` on, in units of `unit` bytes.
long long read_in_units(HANDLE source, void* out, size_t count, uint64_t offset, size_t unit) {
    const uint64_t first = offset - offset % unit;
    const size_t skip = static_cast<size_t>(offset - first);
    size_t span = skip + count;
    if (span > BOUNCE_BYTES) {
        span = BOUNCE_BYTES;
    }
    const long long got = fill_bounce(source, first, (span + unit - 1) / unit * unit);
    if (got < 0) {
        return -1;
    }
    const size_t have = static_cast<size_t>(got) < span ? static_cast<size_t>(got) : span;
    if (have <= skip) {
        return 0;
    }
    memcpy(out, bounce + skip, have - skip);
    return static_cast<long long>(have - skip);
}

}  // namespace

long long os_read_volume_some(HANDLE source, void* out, size_t count, uint64_t offset) {
    if (count == 0) {
        return 0;
    }
    // The drive's sector size is not known here: units of the largest suit
    // every drive, but for a volume whose end is no multiple of them; there,
    // units of the smallest.
    long long got = read_in_units(source, out, count, offset, LARGEST_SECTOR_BYTES);
    if (got < 0) {
        got = read_in_units(source, out, count, offset, SMALLEST_SECTOR_BYTES);
    }
    if (got < 0) {
        os_fail();
    }
    return got;
}

bool os_read_volume_exact(HANDLE source, void* out, size_t count, uint64_t offset) {
    auto* at = static_cast<uint8_t*>(out);
    while (count > 0) {
        if (offset > UINT64_MAX - count) {
            errno = EINVAL;
            return false;
        }
        const long long got = os_read_volume_some(source, at, count, offset);
        if (got <= 0) {
            if (got == 0) {
                errno = EIO;  // the source ends before them
            }
            return false;
        }
        at += got;
        count -= static_cast<size_t>(got);
        offset += static_cast<uint64_t>(got);
    }
    return true;
}
