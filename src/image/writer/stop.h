// The ESC poll and the fatal stop.
#pragma once
#include <cstdint>

// Returns only when no ESC is waiting; other keys are dropped on the way.
void poll_escape();
// Closes and deletes the image, restores the cursor, ends the process.
[[noreturn]] void fatal_stop(uint8_t status);
