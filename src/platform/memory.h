// Conventional memory, allocated in 16-byte paragraphs.
#pragma once
#include <cstdint>

constexpr uint32_t PARAGRAPH_BYTES = 16;

// INT 21h function 48h. On success *block is the start of a block of the
// given number of paragraphs, aligned on a paragraph. On failure *largest is
// the size of the largest free block, in paragraphs.
bool dos_allocate(uint16_t paragraphs, uint8_t** block, uint16_t* largest);
// Copies into and out of a block that dos_allocate gave. The core never
// touches such a block through a plain pointer: on a PC it lies outside the
// program's segment, where only the platform can reach it.
void memory_store(uint8_t* to, const void* from, uint16_t count);
void memory_load(void* to, const uint8_t* from, uint16_t count);
