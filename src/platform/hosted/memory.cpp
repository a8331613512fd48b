// Conventional memory on a host: one static block that plays the part of
// the memory DOS leaves free above the program.
//
// The block is sized for the largest request a 16-bit paragraph count can
// make; pages that are never touched cost no resident memory, so only the
// part the staging buffer actually fills is ever backed.
#include <cstdint>
#include <cstring>

#include "platform/hosted/memory.h"

namespace {

constexpr uint32_t ARENA_PARAGRAPHS = 0xFFFF;  // the most one request can name

alignas(PARAGRAPH_BYTES) uint8_t arena[ARENA_PARAGRAPHS * PARAGRAPH_BYTES];

uint16_t free_paragraphs = HOST_FREE_PARAGRAPHS;
bool arena_taken = false;

}  // namespace

bool dos_allocate(uint16_t paragraphs, uint8_t** block, uint16_t* largest) {
    // There is one free block; once it is handed out nothing is left.
    const uint16_t available = arena_taken ? 0 : free_paragraphs;
    if (arena_taken || paragraphs > available) {
        *largest = available;
        return false;
    }
    arena_taken = true;
    *block = arena;
    return true;
}

void memory_store(uint8_t* to, const void* from, uint16_t count) {
    memcpy(to, from, count);
}

void memory_load(void* to, const uint8_t* from, uint16_t count) {
    memcpy(to, from, count);
}

void host_memory_set_free_paragraphs(uint16_t paragraphs) {
    // Also gives the block back, so that each test starts with fresh memory.
    free_paragraphs = paragraphs;
    arena_taken = false;
}
