// The file writer on Windows (host/file_writer.h): whole buffers go through
// a second handle of the file opened without buffering
// (FILE_FLAG_NO_BUFFERING), straight to the disk from memory, one after
// another; the unaligned rest, and everything on a volume that refuses such
// a handle or its alignment, goes through the file's own handle.
#include "host/direct_writes.h"

#include <io.h>
#include <windows.h>

#include <cstring>

#include "host/windows/exact_io.h"
#include "host/windows/file_writer.h"

namespace {

// Every unbuffered write's memory, offset and length are multiples of this:
// the largest sector of the volumes met.
constexpr size_t DIRECT_ALIGNMENT = 4096;
static_assert(WRITER_BUFFER_BYTES % DIRECT_ALIGNMENT == 0, "whole sectors only");

// Written one at a time: one buffer is all that is needed.
alignas(DIRECT_ALIGNMENT) uint8_t buffer[WRITER_BUFFER_BYTES];
bool buffer_taken = false;
// Taken away by a stop too, on a thread of its own (os_writer_abandon).
HANDLE volatile unbuffered = INVALID_HANDLE_VALUE;

void close_unbuffered() {
    const HANDLE was = InterlockedExchangePointer(const_cast<HANDLE*>(&unbuffered), INVALID_HANDLE_VALUE);
    if (was != INVALID_HANDLE_VALUE) {
        CloseHandle(was);
    }
}

HANDLE handle_of(const FileWriter* writer) { return reinterpret_cast<HANDLE>(writer->handle); }

}  // namespace

bool os_ordinary_write(FileWriter* writer, const void* bytes, size_t count) {
    if (!os_write_handle_at(handle_of(writer), bytes, count, writer->buffered_at)) {
        return false;
    }
    writer->buffered_at += count;
    return true;
}

namespace {

// Back to the file's own handle for good.
void leave_direct(FileWriter* writer) {
    close_unbuffered();
    writer->direct = false;
}

}  // namespace

bool os_direct_submit(FileWriter* writer) {
    const uint64_t at = writer->buffered_at;
    if (!os_write_handle_at(unbuffered, buffer, WRITER_BUFFER_BYTES, at)) {
        // The first write tells whether the volume takes this alignment.
        if (writer->probed || GetLastError() != ERROR_INVALID_PARAMETER) {
            return false;
        }
        leave_direct(writer);
        const bool written = os_ordinary_write(writer, buffer, WRITER_BUFFER_BYTES);
        buffer_taken = false;
        writer->filled = 0;
        return written;
    }
    writer->probed = true;
    writer->buffered_at += WRITER_BUFFER_BYTES;
    writer->filled = 0;
    return true;
}

uint8_t* os_direct_buffer(FileWriter*) { return buffer; }

void os_writer_start(FileWriter* writer, int fd) {
    os_writer_start_handle(writer, reinterpret_cast<HANDLE>(_get_osfhandle(fd)));
    writer->fd = fd;
}

void os_writer_start_handle(FileWriter* writer, HANDLE file) {
    *writer = FileWriter{};
    writer->fd = -1;
    writer->handle = reinterpret_cast<intptr_t>(file);
    if (buffer_taken || file == INVALID_HANDLE_VALUE) {
        return;
    }
    unbuffered = ReOpenFile(handle_of(writer), GENERIC_WRITE, FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                            FILE_FLAG_NO_BUFFERING);
    if (unbuffered == INVALID_HANDLE_VALUE) {
        return;  // the volume, or the file's sharing, refuses it
    }
    buffer_taken = true;
    writer->direct = true;
}

bool os_writer_finish(FileWriter* writer) {
    if (!writer->direct) {
        return true;
    }
    // The unaligned rest goes the ordinary way.
    leave_direct(writer);
    const bool written = os_ordinary_write(writer, buffer, writer->filled);
    buffer_taken = false;
    writer->filled = 0;
    return written;
}

void os_writer_abandon() { close_unbuffered(); }

void os_writer_end(FileWriter* writer) {
    if (writer->direct) {
        leave_direct(writer);
        buffer_taken = false;
    }
    writer->fd = -1;
}
