// The stop lock on Windows (host/stop_lock.h): a console's control event
// runs on a thread of its own and takes the lock before it cleans up, never
// to give it back. Holds of one thread nest.
#include "host/stop_lock.h"

#include <windows.h>

namespace {

SRWLOCK stop_lock = SRWLOCK_INIT;  // no start-up call needed
volatile DWORD owner = 0;          // the thread that holds it; 0 for none
unsigned depth = 0;                // its holds; only the owner reads it

}  // namespace

void os_hold_stop() {
    const DWORD self = GetCurrentThreadId();
    if (owner == self) {
        ++depth;
        return;
    }
    AcquireSRWLockExclusive(&stop_lock);
    owner = self;
    depth = 1;
}

void os_release_stop() {
    if (owner != GetCurrentThreadId() || --depth > 0) {
        return;
    }
    owner = 0;
    ReleaseSRWLockExclusive(&stop_lock);
}
