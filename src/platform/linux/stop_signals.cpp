// The signals that stop a run cleanly, shared by the handler's setup
// (process.cpp) and the parts that hold them off around what it reads.
#include <signal.h>

#include "platform/linux/host.h"

namespace {

// Each of these would otherwise end the process beside its temporary image,
// with the terminal still in the run's modes. Left out: the break keys' signals,
// SIGPIPE and SIGXFSZ, which are ignored; SIGKILL and SIGSTOP, which cannot
// be caught; and the crash signals (SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT,
// SIGSYS, SIGTRAP), a fault that must show as one, with its core dump or the
// sanitizer's report, and after which the state the handler reads may be
// what broke.
constexpr int STOP_SIGNALS[] = {SIGTERM, SIGHUP,  SIGUSR1, SIGUSR2, SIGALRM,   SIGVTALRM,
                                SIGPROF, SIGIO,   SIGPWR,  SIGXCPU, SIGSTKFLT};

}  // namespace

void host_stop_signals(sigset_t* set) {
    sigemptyset(set);
    for (const int signal_number : STOP_SIGNALS) {
        sigaddset(set, signal_number);
    }
    // Real-time signals end a process by default too; the C library keeps
    // those below SIGRTMIN for itself.
    for (int signal_number = SIGRTMIN; signal_number <= SIGRTMAX; ++signal_number) {
        sigaddset(set, signal_number);
    }
}
