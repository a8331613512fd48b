// The host files of the Linux host (files.cpp), read through the DOS file
// calls of hosted/files.cpp.
#pragma once
#include <cstdint>

// Test seam: the descriptor behind an open DOS handle of the host, so that a
// test can put a failing file (/dev/full, a descriptor open only for
// reading) under an image; -1 for none.
int host_handle_descriptor(uint16_t handle);
