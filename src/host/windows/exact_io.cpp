// Whole reads and writes on Windows: the descriptor's handle, read and
// written at an offset given with each call, so that no file position is
// shared between them. A write without an offset goes to the file's end
// (the only such writes append to a scratch copy) or, on a pipe, in order.
#include "host/exact_io.h"

#include <io.h>
#include <windows.h>

#include <cerrno>
#include <cstring>

#include "host/windows/exact_io.h"
#include "host/windows/last_error.h"
#include "host/windows/volume_reads.h"

namespace {

constexpr uint64_t MAX_FILE_OFFSET = INT64_MAX;
constexpr DWORD LARGEST_CALL = 1u << 30;  // bytes given to one ReadFile or WriteFile
constexpr DWORD AT_END = 0xFFFFFFFF;      // both halves of the offset: write at the end

bool within_files(size_t count, uint64_t offset) {
    if (count > MAX_FILE_OFFSET || offset > MAX_FILE_OFFSET - count) {
        errno = EINVAL;
        return false;
    }
    return true;
}

HANDLE handle_of(int fd) {
    const intptr_t handle = _get_osfhandle(fd);
    if (handle == -1) {
        errno = EBADF;
    }
    return reinterpret_cast<HANDLE>(handle);
}

DWORD call_bytes(size_t count) { return count < LARGEST_CALL ? static_cast<DWORD>(count) : LARGEST_CALL; }

OVERLAPPED at_offset(uint64_t offset) {
    OVERLAPPED at{};
    at.Offset = static_cast<DWORD>(offset);
    at.OffsetHigh = static_cast<DWORD>(offset >> 32);
    return at;
}

// Writes through `file` at *offset, or at the end when `offset` is null;
// in order, with no offset, where the handle is no file of a disk (a pipe).
bool write_handle(HANDLE file, const void* bytes, size_t count, const uint64_t* offset, bool disk) {
    const auto* from = static_cast<const uint8_t*>(bytes);
    uint64_t position = offset != nullptr ? *offset : 0;
    while (count > 0) {
        OVERLAPPED at = at_offset(position);
        if (offset == nullptr) {
            at.Offset = AT_END;
            at.OffsetHigh = AT_END;
        }
        DWORD written = 0;
        if (!WriteFile(file, from, call_bytes(count), &written, disk ? &at : nullptr)) {
            return os_fail();
        }
        if (written == 0) {
            errno = ENOSPC;
            return false;
        }
        from += written;
        count -= written;
        position += written;
    }
    return true;
}

bool write_whole(int fd, const void* bytes, size_t count, const uint64_t* offset) {
    const HANDLE file = handle_of(fd);
    if (file == INVALID_HANDLE_VALUE) {
        return false;
    }
    return write_handle(file, bytes, count, offset, GetFileType(file) == FILE_TYPE_DISK);
}

}  // namespace

bool os_write_handle_at(HANDLE file, const void* bytes, size_t count, uint64_t offset) {
    return write_handle(file, bytes, count, &offset, true);
}

bool os_read_exact_at(int fd, void* out, size_t count, uint64_t offset) {
    if (!within_files(count, offset)) {
        return false;
    }
    const HANDLE file = handle_of(fd);
    if (file == INVALID_HANDLE_VALUE) {
        return false;
    }
    auto* to = static_cast<uint8_t*>(out);
    while (count > 0) {
        OVERLAPPED at = at_offset(offset);
        DWORD got = 0;
        if (!ReadFile(file, to, call_bytes(count), &got, &at)) {
            if (GetLastError() != ERROR_HANDLE_EOF) {
                return os_fail();
            }
            got = 0;
        }
        if (got == 0) {
            errno = EIO;  // the file is shorter than it was said to be
            return false;
        }
        to += got;
        count -= got;
        offset += got;
    }
    return true;
}

bool os_write_exact_at(int fd, const void* bytes, size_t count, uint64_t offset) {
    return within_files(count, offset) && write_whole(fd, bytes, count, &offset);
}

bool os_write_exact(int fd, const void* bytes, size_t count) {
    return write_whole(fd, bytes, count, nullptr);
}

ssize_t os_read_some(int fd, void* out, size_t count) {
    const HANDLE file = handle_of(fd);
    if (file == INVALID_HANDLE_VALUE) {
        return -1;
    }
    if (GetFileType(file) == FILE_TYPE_DISK) {
        // A volume (\\.\A:) reads only in whole aligned sectors: from the
        // file's position through the aligned reader, which moves it on.
        LARGE_INTEGER position{};
        const LARGE_INTEGER none{};
        if (!SetFilePointerEx(file, none, &position, FILE_CURRENT)) {
            os_fail();
            return -1;
        }
        const long long got = os_read_volume_some(file, out, count, static_cast<uint64_t>(position.QuadPart));
        if (got > 0) {
            position.QuadPart += got;
            SetFilePointerEx(file, position, nullptr, FILE_BEGIN);
        }
        return static_cast<ssize_t>(got);
    }
    DWORD got = 0;
    if (!ReadFile(file, out, call_bytes(count), &got, nullptr)) {
        const DWORD error = GetLastError();
        if (error == ERROR_BROKEN_PIPE || error == ERROR_HANDLE_EOF) {
            return 0;  // the writer has gone: the end
        }
        os_fail();
        return -1;
    }
    return static_cast<ssize_t>(got);
}
