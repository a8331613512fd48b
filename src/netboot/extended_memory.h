// Copies between any two physical addresses, extended memory included,
// through INT 15h 87h.
#pragma once
#include <cstdint>

// Any count, odd ones included: the BIOS moves words, and the last odd
// byte is merged into the word already at the target, so nothing behind
// the range changes. False when the BIOS refused a move.
bool extended_copy(uint32_t to, uint32_t from, uint32_t bytes);
// Zeros over the whole range.
bool extended_zero(uint32_t to, uint32_t bytes);
