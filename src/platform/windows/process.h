// The Windows process: its start, its own path, its stop from another thread
// (process.cpp).
#pragma once

// Called once by wmain() before anything else: error mode, console control,
// keyboard, screen.
void host_start();
// The program's own path in UTF-8; "" when it cannot be had.
const char* host_program_path();
// A console closed, a log-off or a shutdown stops the run from another
// thread: it takes the stop lock (host/stop_lock.h) while it cleans up and
// ends the process. The platform holds it around any state that cleaning up
// reads. Text is turned between UTF-8 and UTF-16 by host/windows/utf16.h.
