// Conventional memory, allocated in 16-byte paragraphs.
#pragma once
#include <cstdint>

constexpr uint32_t PARAGRAPH_BYTES = 16;

// INT 21h function 48h. On success *block is the start of a block of the
// given number of paragraphs, aligned on a paragraph. On failure *largest is
// the size of the largest free block, in paragraphs.
bool dos_allocate(uint16_t paragraphs, uint8_t** block, uint16_t* largest);
