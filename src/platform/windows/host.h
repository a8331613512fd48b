// What the Windows platform's parts tell each other; the core never includes this.
#pragma once
#include <windows.h>

#include <cstddef>
#include <cstdint>

#include "host/stop_lock.h"
#include "host/windows/utf16.h"

// Process (process.cpp) ------------------------------------------------------
// Called once by main() before anything else: error mode, console control,
// keyboard, screen.
void host_start();
// The program's own path in UTF-8; "" when it cannot be had.
const char* host_program_path();
// A console closed, a log-off or a shutdown stops the run from another
// thread: it takes the stop lock (host/stop_lock.h) while it cleans up and
// ends the process. The platform holds it around any state that cleaning up
// reads. Text is turned between UTF-8 and UTF-16 by host/windows/utf16.h.

// Screen (console.cpp) ---------------------------------------------------------
void host_video_start();
void host_video_finish();
// The part of host_video_finish that is safe while the main thread is held.
void host_video_finish_from_stop();

// Keyboard (keyboard.cpp) ------------------------------------------------------
void host_keyboard_start();
void host_keyboard_restore();
