// The keyboard on Windows (keyboard.cpp): the console's input mode.
#pragma once

void host_keyboard_start();
void host_keyboard_restore();
