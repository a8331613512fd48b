// Reads of a disk on Windows, for both programs: Windows reads a volume
// handle (\\.\A:) only in whole sectors, into a buffer aligned on a sector,
// at an offset on a sector boundary, and a drive may have sectors of 512 to
// 4096 bytes (wine reads it either way). These read whole aligned sectors
// into a bounce buffer and copy out the part asked for; a file of a disk
// takes them the same.
#pragma once
#include <windows.h>

#include <cstddef>
#include <cstdint>

// At most `count` bytes from `offset` on, fewer only where the source ends:
// how many came, 0 at the end, -1 with errno set on an error.
long long os_read_volume_some(HANDLE source, void* out, size_t count, uint64_t offset);
// Exactly `count` bytes from `offset` on; false when they cannot be had.
bool os_read_volume_exact(HANDLE source, void* out, size_t count, uint64_t offset);
