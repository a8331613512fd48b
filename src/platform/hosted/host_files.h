// The DOS file calls of a host (hosted/files.cpp) and what each host adds to
// them.
#pragma once
#include <cstdint>

#include "platform/files.h"

constexpr FileHandle FIRST_HANDLE = 5;  // 0 to 4 are the standard devices of DOS
// Files open at once, sources and images together: a capture needs two.
constexpr uint16_t HOST_HANDLE_COUNT = 8;

// Each host's own: INT 21h 4300h on a host path: the directory bit for a
// directory, the archive bit for anything else that exists.
uint16_t host_get_file_attributes(const char* path, uint8_t* attributes);
