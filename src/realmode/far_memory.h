// Memory outside the program's own segment, through the string routines
// (string_routines.S). Neither range of a copy may cross the end of its
// segment.
#pragma once
#include <cstdint>

extern "C" void far_copy(uint16_t to_segment, uint16_t to_offset, uint16_t from_segment,
                         uint16_t from_offset, uint16_t count);
extern "C" void far_fill_words(uint16_t segment, uint16_t offset, uint16_t word, uint16_t count);
extern "C" uint8_t far_byte(uint16_t segment, uint16_t offset);
extern "C" void far_word_store(uint16_t segment, uint16_t offset, uint16_t word);
