// Whole writes on a handle of the system's own, as host/exact_io.h's on a
// descriptor (both in windows/exact_io.cpp).
#pragma once
#include <windows.h>

#include <cstddef>
#include <cstdint>

// Writes all `count` bytes through `file` at `offset`. False with errno (and
// the system's code, last_error.h) set: ENOSPC when the volume takes no more.
bool os_write_handle_at(HANDLE file, const void* bytes, size_t count, uint64_t offset);
