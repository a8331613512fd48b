#include "host/stop_signals.h"

namespace {

constexpr int STOP_SIGNALS[] = {SIGTERM, SIGHUP,  SIGUSR1, SIGUSR2, SIGALRM,   SIGVTALRM,
                                SIGPROF, SIGIO,   SIGPWR,  SIGXCPU, SIGSTKFLT};
constexpr int BREAK_SIGNALS[] = {SIGINT, SIGQUIT};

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

void host_break_signals(sigset_t* set) {
    sigemptyset(set);
    for (const int signal_number : BREAK_SIGNALS) {
        sigaddset(set, signal_number);
    }
}
