// The keyboard on the host (keyboard.cpp): the terminal's input mode.
#pragma once

void host_keyboard_start();
void host_keyboard_restore();  // async-signal-safe
// Ctrl-C by signal (SIGINT from a terminal that kept its signal keys, or
// from kill): the next poll finds ESC, so the run stops as ESC stops it.
// Async-signal-safe.
void host_keyboard_interrupt();
