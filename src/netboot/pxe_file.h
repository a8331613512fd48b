// iPXE's file interface, there only when the ROM is iPXE: the command line
// of a program it chained.
#pragma once
#include <cstdint>

// The command line iPXE gives a program it chains (the words after its name
// in `chain`), to its first zero, cut to what `to` holds; false when the ROM
// is no iPXE or the line is empty.
bool pxe_command_line(char* to, uint16_t bytes, uint16_t* length);
