// Conventional memory (INT 21h 48h) and the copies into and out of it.
//
// A block's pointer is its offset from the program's segment, past FFFFh in
// general: it is turned into a segment:offset for every copy.
#include "platform/memory.h"

#include "platform/dos/dos.h"

namespace {

// Each piece of a copy starts at an offset below 16, so this many bytes
// never reach the end of a segment.
constexpr uint16_t PIECE_BYTES = 0x8000;

uint32_t linear(const void* pointer) {
    return static_cast<uint32_t>(program_segment) * PARAGRAPH_BYTES +
           static_cast<uint32_t>(reinterpret_cast<uintptr_t>(pointer));
}

void copy(uint32_t to, uint32_t from, uint16_t count) {
    while (count > 0) {
        const uint16_t piece = count < PIECE_BYTES ? count : PIECE_BYTES;
        far_copy(static_cast<uint16_t>(to >> 4), static_cast<uint16_t>(to & 15), static_cast<uint16_t>(from >> 4),
                 static_cast<uint16_t>(from & 15), piece);
        to += piece;
        from += piece;
        count = static_cast<uint16_t>(count - piece);
    }
}

}  // namespace

bool dos_allocate(uint16_t paragraphs, uint8_t** block, uint16_t* largest) {
    Registers r{};
    r.ax = 0x4800;
    r.bx = paragraphs;
    if (dos_call(&r) != 0) {
        *largest = r.bx;
        return false;
    }
    const uint32_t offset = (static_cast<uint32_t>(r.ax) - program_segment) * PARAGRAPH_BYTES;
    *block = reinterpret_cast<uint8_t*>(static_cast<uintptr_t>(offset));
    return true;
}

void memory_store(uint8_t* to, const void* from, uint16_t count) {
    copy(linear(to), linear(from), count);
}

void memory_load(void* to, const uint8_t* from, uint16_t count) {
    copy(linear(to), linear(from), count);
}
