// The keyboard queue (INT 16h).
#pragma once
#include <cstdint>

constexpr uint16_t KEY_ESCAPE = 0x011B;  // scan code 01h, character 1Bh

// Function 01h: a key is waiting.
bool bios_key_waiting();
// Function 00h: the next key, scan code in the high byte, character in the low.
uint16_t bios_read_key();
