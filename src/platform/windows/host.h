// What the Windows platform's parts tell each other; the core never includes this.
#pragma once
#include <windows.h>

#include <cstddef>
#include <cstdint>

// Process (process.cpp) ------------------------------------------------------
// Called once by main() before anything else: error mode, console control,
// keyboard, screen.
void host_start();
// The program's own path in UTF-8; "" when it cannot be had.
const char* host_program_path();
// A console closed, a log-off or a shutdown stops the run from another
// thread: it holds this lock while it cleans up and ends the process. The
// platform holds it around any state that cleaning up reads.
void host_hold_stop();
void host_release_stop();

// Text (text.cpp) -------------------------------------------------------------
// UTF-8 to UTF-16, zero-terminated; false when it is not valid UTF-8 or does
// not fit in `size` characters.
bool host_widen(const char* text, wchar_t* wide, size_t size);
// UTF-16 to UTF-8, zero-terminated; false when it does not fit.
bool host_narrow(const wchar_t* wide, char* text, size_t size);

// Screen (console.cpp) ---------------------------------------------------------
void host_video_start();
void host_video_finish();
// The part of host_video_finish that is safe while the main thread is held.
void host_video_finish_from_stop();

// Keyboard (keyboard.cpp) ------------------------------------------------------
void host_keyboard_start();
void host_keyboard_restore();
