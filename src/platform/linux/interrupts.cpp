// Break and critical-error handling on the host.
//
// Ctrl-C, Ctrl-\ and Ctrl-Z are not signal keys while the keyboard is taken.
// SIGINT stops the run as ESC does, through the handler the process start
// installed (process.cpp), which is left as it is here; SIGQUIT and SIGTSTP
// are ignored. I/O errors already come back from the file services as
// failures: there is no critical-error prompt to answer.
#include "platform/interrupts.h"

#include <signal.h>

void dos_set_break_check(bool) {}

// Nothing on the host is an interrupt routine that could see a half-installed vector.
void disable_interrupts() {}
void enable_interrupts() {}

void install_break_handler() {
    signal(SIGQUIT, SIG_IGN);
    signal(SIGTSTP, SIG_IGN);
}

void install_critical_error_handler() {}
