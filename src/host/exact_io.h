// Reads and writes made whole: the kernel may give or take fewer bytes than
// asked, or be interrupted by a signal, and these carry on until all of them
// are through or a real error stops them.
#pragma once
#include <sys/types.h>

#include <cstddef>
#include <cstdint>

// Reads exactly `count` bytes at `offset`. False with errno set when they
// cannot be read: EIO when the file ends before them, EINVAL when they lie
// past the largest offset a file has.
bool os_read_exact_at(int fd, void* out, size_t count, uint64_t offset);

// Writes all `count` bytes at `offset`, or at the file's position. False with
// errno set otherwise: ENOSPC when the kernel takes no byte and names no
// error, EINVAL as above.
bool os_write_exact_at(int fd, const void* bytes, size_t count, uint64_t offset);
bool os_write_exact(int fd, const void* bytes, size_t count);

// One read(2) of at most `count` bytes, tried again when a signal interrupts
// it before any byte: what read gives, 0 at the end, -1 with errno set.
ssize_t os_read_some(int fd, void* out, size_t count);
