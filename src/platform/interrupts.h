// Break and critical-error handling (INT 21h 3301h, vectors 23h and 24h).
//
// The handlers are platform code: on a PC they are interrupt routines, on a
// host they are signal dispositions and error paths.
#pragma once

// INT 21h 3301h: off means no Ctrl-C checks outside character I/O.
void dos_set_break_check(bool on);
void disable_interrupts();
void enable_interrupts();
// Vector 23h: Ctrl-C and Ctrl-Break return at once; the break is ignored
// (on a host, Ctrl-C stops the run as ESC does, through the keyboard).
void install_break_handler();
// Vector 24h: a critical error answers "fail": the call that met it returns
// an error to its caller, and the user is asked nothing.
void install_critical_error_handler();
