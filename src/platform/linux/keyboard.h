// The keyboard on the host (keyboard.cpp): the terminal's input mode.
#pragma once

void host_keyboard_start();
void host_keyboard_restore();  // async-signal-safe
