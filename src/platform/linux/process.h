// The Linux process: its start, its own path, its signals (process.cpp).
#pragma once

// Called once by main() before anything else: signals, keyboard, screen.
void host_start();
// The program's absolute path, from /proc/self/exe; "" when it cannot be read.
const char* host_program_path();
// The signals that stop the run cleanly are os_stop_signals
// (host/stop_signals.h); the break keys' are ignored. The handler runs with
// the stop signals all blocked, and the platform blocks them around any
// state the handler reads.
