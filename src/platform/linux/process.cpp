// Process start and end on the host: signal dispositions, the keyboard, the
// screen, and putting the terminal back on every way out.
#include "platform/process.h"

#include <errno.h>
#include <string.h>
#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <unistd.h>

#include "host/exact_io.h"
#include "host/stop_signals.h"
#include "platform/hosted/failure_line.h"
#include "platform/linux/image_files.h"
#include "platform/linux/keyboard.h"
#include "platform/linux/process.h"
#include "platform/linux/video.h"

namespace {

constexpr int SIGNAL_STATUS_BASE = 128;  // the shell's convention for "ended by signal"

constexpr int STANDARD_DESCRIPTORS = 3;  // input, output, error
constexpr uint8_t STATUS_NO_DESCRIPTORS = 7;  // the write error's: nothing could be written safely

char program_path[PATH_MAX];

// A descriptor among 0, 1 and 2 that the caller left closed would go to the
// next file opened, and the screen log would be written into it: each is
// put on /dev/null before anything else is opened.
void open_standard_descriptors() {
    for (int fd = 0; fd < STANDARD_DESCRIPTORS; ++fd) {
        if (fcntl(fd, F_GETFD) >= 0 || errno != EBADF) continue;
        const int opened = open("/dev/null", O_RDWR);
        if (opened != fd) {
            // Lower numbers are open by now, so only a failure lands here.
            _exit(STATUS_NO_DESCRIPTORS);
        }
    }
}

void interrupt_on_signal(int) { host_keyboard_interrupt(); }

// SIGINT stops the run as ESC does, at the next poll; a job started with it
// ignored (in the background) keeps ignoring it.
void catch_interrupt() {
    struct sigaction interrupt {};
    if (sigaction(SIGINT, nullptr, &interrupt) == 0 && interrupt.sa_handler == SIG_IGN) return;
    interrupt = {};
    interrupt.sa_handler = interrupt_on_signal;
    interrupt.sa_flags = SA_RESTART;  // the call it lands in goes on; the poll stops the run
    sigemptyset(&interrupt.sa_mask);
    sigaction(SIGINT, &interrupt, nullptr);
}

void stop_on_signal(int signal_number) {
    host_files_abandon();
    host_keyboard_restore();
    host_video_finish_from_signal();
    _exit(SIGNAL_STATUS_BASE + signal_number);
}

}  // namespace

void host_start() {
    open_standard_descriptors();
    catch_interrupt();
    signal(SIGQUIT, SIG_IGN);
    signal(SIGTSTP, SIG_IGN);
    signal(SIGPIPE, SIG_IGN);  // a closed pipe must not end the run: output errors are ignored
    // A file size limit (ulimit -f) must end the run as a full disk does, with
    // its message and nothing left, not kill it beside a stale temporary file:
    // ignored, the write that crosses the limit fails with EFBIG instead.
    signal(SIGXFSZ, SIG_IGN);

    struct sigaction stop {};
    stop.sa_handler = stop_on_signal;
    os_stop_signals(&stop.sa_mask);
    for (int signal_number = 1; signal_number < NSIG; ++signal_number) {
        if (sigismember(&stop.sa_mask, signal_number) == 1) {
            sigaction(signal_number, &stop, nullptr);
        }
    }

    host_keyboard_start();
    host_video_start();
}

const char* host_program_path() {
    if (program_path[0] == '\0') {
        const ssize_t length = readlink("/proc/self/exe", program_path, sizeof program_path - 1);
        program_path[length > 0 ? length : 0] = '\0';
    }
    return program_path;
}

const char* host_errno_reason(int error) { return strerror(error); }

// Like the screen, these never fail: a write that does not go through is let go.
void host_write_standard(bool to_error, const char* text, size_t length) {
    (void)os_write_exact(to_error ? STDERR_FILENO : STDOUT_FILENO, text, length);
}

void dos_exit(uint8_t status) {
    host_video_finish();
    host_keyboard_restore();
    host_files_abandon();
    diagnosis_write(status);
    _exit(status);
}
