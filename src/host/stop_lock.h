// The stop lock of a host program. A stop comes from outside the run: a
// signal on POSIX, a console event on a thread of its own on Windows. It
// takes the lock before it cleans up, so the clean-up never meets half a
// change of what it takes away; the program holds the lock around each such
// change. Holds nest. POSIX: stop_signals.cpp (the ending signals are held
// back); Windows: windows/stop_lock.cpp.
#pragma once

void os_hold_stop();
void os_release_stop();
