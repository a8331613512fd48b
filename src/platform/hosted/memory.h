// Conventional memory on a host (hosted/memory.cpp): what DOS would leave
// free above the program.
#pragma once
#include <cstdint>

#include "platform/memory.h"

constexpr uint16_t HOST_FREE_PARAGRAPHS = 40960;  // 640 KiB
// Test seam: the size of the largest free block; the product never calls it.
void host_memory_set_free_paragraphs(uint16_t paragraphs);
