// The signals after which a host program must clean up before it ends, for
// qvtboot's Linux platform and for qvtimage alike, and their handling while
// a program makes files that an end must take away.
#pragma once
#include <signal.h>

// SIGTERM, SIGHUP and every other signal whose default action ends the
// process (the real-time ones too), but for:
// - the break keys' signals, SIGINT and SIGQUIT (os_break_signals), which
//   each program decides on;
// - SIGPIPE and SIGXFSZ, which only come with a write that then fails, and
//   are ignored where the failure is handled as a write error;
// - SIGKILL and SIGSTOP, which cannot be caught;
// - the crash signals (SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT, SIGSYS,
//   SIGTRAP): a fault must show as one, with its core dump or the sanitizer's
//   report, and the state a handler would read may be what broke.
void os_stop_signals(sigset_t* set);

// SIGINT and SIGQUIT. qvtboot stops on SIGINT as on ESC and ignores
// SIGQUIT; qvtimage, an ordinary command, stops on both as on
// os_stop_signals.
void os_break_signals(sigset_t* set);

// Both sets together: every signal whose default action ends the process,
// crashes aside.
void os_ending_signals(sigset_t* set);

// Gives each signal of `set` to `handler`, once: the default action is back
// as the handler starts, and the whole set is held back while it runs, so
// the handler takes away what must go and raises the signal again, which
// then ends the process as usual. Signals ignored when the process started
// (a background job's Ctrl-C) stay ignored.
void os_catch_signals(const sigset_t* set, void (*handler)(int));

// Holds the signals of `set` back while what a handler would take away
// changes; os_release_signals puts back the mask kept in `previous`.
void os_hold_signals(const sigset_t* set, sigset_t* previous);
// os_hold_signals with os_stop_signals: a stop's handler never meets
// half a change.
void os_hold_stop_signals(sigset_t* previous);
void os_release_signals(const sigset_t* previous);
