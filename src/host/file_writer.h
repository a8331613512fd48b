// A new file written from its start to its end as fast as the disk takes it.
// POSIX (file_writer.cpp) as below; Windows (windows/file_writer.cpp) writes
// the whole buffers through a second, unbuffered handle, one at a time.
//
// The bytes are gathered in aligned buffers, and each full buffer goes to
// the disk straight from memory (O_DIRECT) as one asynchronous request while
// the caller fills the next: the reading of the source overlaps the writing,
// and no byte passes through the page cache. The file's size is set ahead of
// the requests, so that none extends the file (a file system may wait for
// such a request before it returns). The last, partial buffer goes through
// the ordinary path, and the size is then set to what was written.
//
// A file system that refuses direct I/O (ramfs, some FUSE file systems), an
// alignment it cannot take, or a second writer while the buffers are taken:
// every byte then goes through the ordinary path, with writeback started as
// it goes so that the closing fsync finds little left.
//
// A request's failure shows at a later call: the disk's answer to bytes taken
// before. Nothing is on the disk for sure before os_writer_finish and fsync.
#pragma once
#include <cstddef>
#include <cstdint>

constexpr size_t WRITER_BUFFER_BYTES = 512 * 1024;
constexpr int WRITER_BUFFERS = 4;

struct FileWriter {
    int fd;             // -1: none
    intptr_t handle;    // Windows: the file's own handle
    bool direct;        // whole buffers go to the disk straight from memory
    bool probed;        // the first direct request went through
    bool asynchronous;  // requests may stay in flight while the caller goes on
    uint64_t taken;     // bytes the caller gave
    uint64_t buffered_at;   // the file offset of the buffer being filled
    uint64_t size_ahead;    // the file's size as set (or asked) ahead of the requests; 0 for none
    bool size_ahead_refused;  // by a size limit or the file system: requests extend the file
    uint64_t writeback_from;  // ordinary path: where the next started writeback begins
    uint32_t filled;    // bytes in the buffer being filled
    int current;        // the buffer being filled
    bool in_flight[WRITER_BUFFERS];
    uint64_t offsets[WRITER_BUFFERS];  // where each buffer in flight goes
    int failure;        // errno of a request that failed; 0 for none
};

// Takes fd, a new empty file open for writing, from its start.
void os_writer_start(FileWriter* writer, int fd);
// Takes `count` bytes. False with errno set when a write failed, these bytes'
// or earlier ones': ENOSPC, EDQUOT or EFBIG for a full disk, quota or limit.
bool os_writer_write(FileWriter* writer, const void* bytes, size_t count);
// Waits for every request, writes what is left and sets the file's size:
// every byte taken is then in the file, for an fsync to make last. False
// with errno set as above. Harmless again afterwards.
bool os_writer_finish(FileWriter* writer);
// Lets the buffers go, once no request is in flight; before the file is
// closed, whatever became of it.
void os_writer_end(FileWriter* writer);
