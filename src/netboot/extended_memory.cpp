#include "netboot/extended_memory.h"

#include <cstring>

#include "netboot/netboot.h"

namespace {

constexpr uint32_t MOVE_BYTES = 0x10000;  // the most one INT 15h 87h call moves
constexpr uint32_t ZERO_BYTES = 64;  // each doubling is one move more

uint8_t zeros[ZERO_BYTES];

}  // namespace

bool extended_copy(uint32_t to, uint32_t from, uint32_t bytes) {
    const uint32_t even = bytes & ~1u;
    for (uint32_t done = 0; done < even;) {
        const uint32_t piece = even - done < MOVE_BYTES ? even - done : MOVE_BYTES;
        if (!extended_move(to + done, from + done, piece)) {
            return false;
        }
        done += piece;
    }
    if (even == bytes) {
        return true;
    }
    uint8_t word[2];
    uint8_t last[2];
    if (!extended_move(physical(word), to + even, 2) || !extended_move(physical(last), from + even, 2)) {
        return false;
    }
    word[0] = last[0];
    return extended_move(to + even, physical(word), 2);
}

// A few zeros from here, then the zeros already there, doubled each move up
// to the most one move takes: few moves, little memory.
bool extended_zero(uint32_t to, uint32_t bytes) {
    uint32_t done = bytes < ZERO_BYTES ? bytes : ZERO_BYTES;
    if (!extended_copy(to, physical(zeros), done)) {
        return false;
    }
    while (done < bytes) {
        uint32_t piece = bytes - done < done ? bytes - done : done;
        piece = piece < MOVE_BYTES ? piece : MOVE_BYTES;
        if (!extended_copy(to + done, to, piece)) {
            return false;
        }
        done += piece;
    }
    return true;
}
