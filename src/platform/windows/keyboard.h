// The keyboard on Windows (keyboard.cpp): the console's input mode.
#pragma once

void host_keyboard_start();
void host_keyboard_restore();
// Ctrl-C or Ctrl-Break, from the console's control handler (a thread of its
// own): the next poll finds ESC, so the run stops as ESC stops it.
void host_keyboard_interrupt();
