/*
 * Converts DOS stamps to host time and controls the signals that would stop a command while it
 * writes files. Catching and holding build their signal set with the same helper, so both cover
 * the same signals.
 */
#include "host_output.h"

#include "host/stop_signals.h"
#include "image_reader.h"

#include <cerrno>
#include <csignal>
#include <ctime>
#include <unistd.h>

namespace {

// qvtboot's stop signals and the break keys': every signal whose default
// action ends the process, crashes aside.
void stop_signal_set(sigset_t* set) {
    host_stop_signals(set);
    sigset_t break_signals;
    host_break_signals(&break_signals);
    sigorset(set, set, &break_signals);
}

constexpr unsigned TM_YEAR_BASE = 1900;
constexpr unsigned MAX_MONTH = 12;
constexpr unsigned MAX_DAY = 31;
constexpr unsigned MAX_HOUR = 23;
constexpr unsigned MAX_MINUTE = 59;
constexpr unsigned MAX_SECOND = 59;

}  // namespace

bool dos_time_to_host(uint16_t date, uint16_t time, int64_t* seconds) {
    const DosStamp stamp = dos_stamp(date, time);
    if (stamp.month < 1 || stamp.month > MAX_MONTH || stamp.day < 1 || stamp.day > MAX_DAY ||
        stamp.hour > MAX_HOUR || stamp.minute > MAX_MINUTE || stamp.second > MAX_SECOND) {
        return false;
    }
    struct tm fields = {};
    fields.tm_year = static_cast<int>(stamp.year - TM_YEAR_BASE);
    fields.tm_mon = static_cast<int>(stamp.month - 1);
    fields.tm_mday = static_cast<int>(stamp.day);
    fields.tm_hour = static_cast<int>(stamp.hour);
    fields.tm_min = static_cast<int>(stamp.minute);
    fields.tm_sec = static_cast<int>(stamp.second);
    // A negative value leaves it to mktime to work out whether daylight saving time applied on
    // that date.
    fields.tm_isdst = -1;
    const time_t host = mktime(&fields);
    // -1 is also the second before 1970, but DOS years start at 1980, so here it can only mean
    // failure.
    if (host == static_cast<time_t>(-1)) {
        return false;
    }
    *seconds = static_cast<int64_t>(host);
    return true;
}

void catch_stop_signals(void (*handler)(int)) {
    struct sigaction action {};
    action.sa_handler = handler;
    stop_signal_set(&action.sa_mask);
    // The default action is back once the handler starts, and the mask holds stop signals until it
    // returns; one raised again inside then ends the process.
    action.sa_flags = SA_RESETHAND;
    for (int signal_number = 1; signal_number < NSIG; ++signal_number) {
        struct sigaction old_action;
        if (sigismember(&action.sa_mask, signal_number) != 1 ||
            sigaction(signal_number, nullptr, &old_action) != 0 || old_action.sa_handler == SIG_IGN) {
            continue;
        }
        sigaction(signal_number, &action, nullptr);
    }
}

// Held signals stay pending and arrive on release. Holds do not nest: one release lets the whole
// set through.
void hold_stop_signals(bool hold) {
    sigset_t set;
    stop_signal_set(&set);
    sigprocmask(hold ? SIG_BLOCK : SIG_UNBLOCK, &set, nullptr);
}
