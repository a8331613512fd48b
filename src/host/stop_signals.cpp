/*
 * Builds the sets of signals that end a program, installs one-shot handlers for them and blocks
 * them while a change must not be interrupted. The stop lock rests on the same blocking: the
 * outermost hold saves the signal mask and the matching release puts it back. The depth and the
 * saved mask are plain variables shared by the whole process, so holds and releases must be paired
 * and come from one thread.
 */
#include "host/stop_signals.h"

#include "host/stop_lock.h"

namespace {

constexpr int STOP_SIGNALS[] = {SIGTERM, SIGHUP,  SIGUSR1, SIGUSR2, SIGALRM,   SIGVTALRM,
                                SIGPROF, SIGIO,   SIGPWR,  SIGXCPU, SIGSTKFLT};
constexpr int BREAK_SIGNALS[] = {SIGINT, SIGQUIT};

}  // namespace

void os_stop_signals(sigset_t* set) {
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

void os_break_signals(sigset_t* set) {
    sigemptyset(set);
    for (const int signal_number : BREAK_SIGNALS) {
        sigaddset(set, signal_number);
    }
}

void os_ending_signals(sigset_t* set) {
    os_stop_signals(set);
    sigset_t break_signals;
    os_break_signals(&break_signals);
    sigorset(set, set, &break_signals);
}

void os_catch_signals(const sigset_t* set, void (*handler)(int)) {
    struct sigaction action {};
    action.sa_handler = handler;
    action.sa_mask = *set;
    action.sa_flags = static_cast<int>(SA_RESETHAND);  // an unsigned flag in a signed field
    for (int signal_number = 1; signal_number < NSIG; ++signal_number) {
        struct sigaction old_action;
        // A null new action only reads the present one, so an ignored signal is found before
        // anything changes. Numbers outside the set, or that sigaction rejects, are passed over.
        if (sigismember(set, signal_number) != 1 || sigaction(signal_number, nullptr, &old_action) != 0 ||
            old_action.sa_handler == SIG_IGN) {
            continue;
        }
        sigaction(signal_number, &action, nullptr);
    }
}

void os_hold_signals(const sigset_t* set, sigset_t* previous) {
    sigprocmask(SIG_BLOCK, set, previous);
}

void os_hold_stop_signals(sigset_t* previous) {
    sigset_t stops;
    os_stop_signals(&stops);
    os_hold_signals(&stops, previous);
}

void os_release_signals(const sigset_t* previous) {
    sigprocmask(SIG_SETMASK, previous, nullptr);
}

namespace {

unsigned hold_depth = 0;
sigset_t mask_before_hold;

}  // namespace

void os_hold_stop() {
    // Only the step from 0 to 1 saves the mask. If an inner hold saved it too, mask_before_hold
    // would contain the blocked signals and the last release would leave them blocked.
    if (hold_depth++ == 0) {
        sigset_t ending;
        os_ending_signals(&ending);
        os_hold_signals(&ending, &mask_before_hold);
    }
}

void os_release_stop() {
    // Hold, hold, release, release takes the depth through 1, 2, 1, 0, and only the last step
    // restores the mask. The test for 0 keeps an unmatched release from wrapping the unsigned
    // depth.
    if (hold_depth > 0 && --hold_depth == 0) {
        os_release_signals(&mask_before_hold);
    }
}
