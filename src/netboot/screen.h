// The boot program's screen: lines through the BIOS teletype, the same
// lines on the first serial port when the BIOS has one, for a lab's serial
// console.
#pragma once
#include <cstdint>

void screen_text(const char* text);
void screen_number(uint32_t value);   // 1,474,560
void screen_hex(uint16_t value);      // 0x3B
void screen_end_line();
