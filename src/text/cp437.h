// Code page 437 shown as UTF-8: every byte value is a glyph, control bytes
// included, so nothing a page holds reaches a terminal as a control byte.
#pragma once
#include <cstdint>

constexpr uint8_t CP437_UTF8_MAX = 3;  // every glyph lies in the Basic Multilingual Plane

// The Unicode code point of the glyph of `character`.
uint16_t cp437_code_point(uint8_t character);
// Writes the UTF-8 form of the glyph of `character` to `out`; returns its length.
uint8_t cp437_to_utf8(uint8_t character, char* out);
// The byte whose glyph is the code point `code`: false when no glyph of the
// page is. U+0020 gives the space, 0x20, not the blank 0x00.
bool cp437_from_code_point(uint16_t code, uint8_t* character);
