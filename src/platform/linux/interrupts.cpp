// Break and critical-error handling on the host.
//
// Ctrl-C, Ctrl-\ and Ctrl-Z are not signal keys while the keyboard is taken,
// and their signals are ignored (process.cpp), so a break never reaches the
// run. I/O errors already come back from the file services as failures:
// there is no critical-error prompt to answer.
#include "platform/interrupts.h"

#include <signal.h>

void dos_set_break_check(bool) {}

// Nothing on the host is an interrupt routine that could see a half-installed vector.
void disable_interrupts() {}
void enable_interrupts() {}

void install_break_handler() {
    signal(SIGINT, SIG_IGN);
    signal(SIGQUIT, SIG_IGN);
    signal(SIGTSTP, SIG_IGN);
}

void install_critical_error_handler() {}
