// Break and critical-error handling on Windows.
//
// Ctrl-C and Ctrl-Break reach the console control handler (process.cpp),
// which stops the run as ESC does; the error mode set at the start keeps Windows from
// ever asking the user about a drive. I/O errors come back from the file
// services as failures.
#include "platform/interrupts.h"

void dos_set_break_check(bool) {}

// Nothing here is an interrupt routine that could see a half-installed vector.
void disable_interrupts() {}
void enable_interrupts() {}

void install_break_handler() {}

void install_critical_error_handler() {}
