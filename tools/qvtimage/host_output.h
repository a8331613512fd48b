// Writing host files for extract and restore: whole files or none.
#pragma once
#include <cstddef>
#include <cstdint>

// A DOS date and time (local time, as DOS keeps them) as a host time; false
// when the fields hold no real date or time.
bool dos_time_to_host(uint16_t date, uint16_t time, int64_t* seconds);

// Every signal that would end the process while a command writes host
// files (Ctrl-C, Ctrl-\, SIGTERM, SIGHUP, SIGUSR1, SIGALRM, the real-time
// ones...; crashes aside): `handler` takes away what the command wrote and
// returns; the signal, reset and held back until then, then ends the process
// as usual. Signals ignored when the process started (a background job's
// Ctrl-C) stay ignored.
void catch_stop_signals(void (*handler)(int));
// Holds those signals back (true) or lets them through again (false), while
// what the handler must take away changes.
void hold_stop_signals(bool hold);
