// The DOS file handles of the host (files.cpp): images, host files read, and
// the source drives' files.
#pragma once
#include <cstdint>

// Test seam: the descriptor behind an open DOS handle of the host, so that a
// test can put a failing file (/dev/full, a descriptor open only for
// reading) under an image; -1 for none.
int host_handle_descriptor(uint16_t handle);
