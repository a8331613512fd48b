// The signals after which a host program must clean up before it ends, for
// qvtboot's Linux platform and for qvtimage alike.
#pragma once
#include <signal.h>

// SIGTERM, SIGHUP and every other signal whose default action ends the
// process (the real-time ones too), but for:
// - the break keys' signals, SIGINT and SIGQUIT (host_break_signals), which
//   each program decides on;
// - SIGPIPE and SIGXFSZ, which only come with a write that then fails, and
//   are ignored where the failure is handled as a write error;
// - SIGKILL and SIGSTOP, which cannot be caught;
// - the crash signals (SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT, SIGSYS,
//   SIGTRAP): a fault must show as one, with its core dump or the sanitizer's
//   report, and the state a handler would read may be what broke.
void host_stop_signals(sigset_t* set);

// SIGINT and SIGQUIT. qvtboot ignores them, as its DOS self ignores Ctrl-C;
// qvtimage, an ordinary command, stops on them as on host_stop_signals.
void host_break_signals(sigset_t* set);
