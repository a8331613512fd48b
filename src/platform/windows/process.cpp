// Process start and end on Windows: the error mode, the console control
// events, the keyboard, the screen, and putting the console back on every
// way out.
//
// Ctrl-C and Ctrl-Break stop the run as ESC does, at the next poll of the
// keyboard, as every console program stops on them. Closing the console window, logging
// off and shutting down stop the run as a hangup does on a POSIX host: the
// system calls the control handler on a thread of its own, which takes the
// stop lock (so the main thread is between two image operations), removes
// the temporary image, shows the cursor again and ends the process.
#include "platform/process.h"

#include <windows.h>

#include "host/windows/last_error.h"
#include "host/windows/paths.h"
#include "platform/hosted/failure_line.h"
#include "platform/hosted/image_files.h"
#include "host/stop_lock.h"
#include "host/windows/utf16.h"
#include "platform/windows/keyboard.h"
#include "platform/windows/process.h"
#include "platform/windows/video.h"

namespace {

// 128 + 1: the status a hangup gives on a POSIX host.
constexpr UINT STATUS_CONSOLE_CLOSED = 129;
constexpr DWORD PROGRAM_PATH_CHARACTERS = OS_PATH_CHARACTERS;
constexpr size_t PROGRAM_PATH_BYTES = 3 * PROGRAM_PATH_CHARACTERS;  // UTF-8 of it

wchar_t program_path_wide[PROGRAM_PATH_CHARACTERS];
char program_path[PROGRAM_PATH_BYTES];

BOOL WINAPI control_event(DWORD event) {
    switch (event) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT:
        host_keyboard_interrupt();
        return TRUE;
    default:
        // Close, log-off, shutdown: the run ends here, whatever the main
        // thread was about to do; the lock is never given back.
        os_hold_stop();
        host_files_abandon();
        host_keyboard_restore();
        host_video_finish_from_stop();
        ExitProcess(STATUS_CONSOLE_CLOSED);
    }
}

}  // namespace

void host_start() {
    // No dialog about a drive without a diskette, nor any other: the call
    // that met the error fails instead.
    SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX | SEM_NOGPFAULTERRORBOX);
    SetConsoleCtrlHandler(control_event, TRUE);
    host_keyboard_start();
    host_video_start();
}

const char* host_program_path() {
    if (program_path[0] == '\0') {
        const DWORD length = GetModuleFileNameW(nullptr, program_path_wide, PROGRAM_PATH_CHARACTERS);
        if (length == 0 || length >= PROGRAM_PATH_CHARACTERS ||
            !os_narrow(program_path_wide, program_path, sizeof program_path)) {
            program_path[0] = '\0';
        }
    }
    return program_path;
}

const char* host_errno_reason(int error) { return os_error_text(error); }

// A console shows the text as UTF-16, whatever its code page; a file or a
// pipe gets the UTF-8 bytes as they are, as qvtimage.exe writes them.
void host_write_standard(bool to_error, const char* text, size_t length) {
    const HANDLE stream = GetStdHandle(to_error ? STD_ERROR_HANDLE : STD_OUTPUT_HANDLE);
    if (stream == nullptr || stream == INVALID_HANDLE_VALUE || length == 0) return;
    DWORD mode = 0;
    static wchar_t wide[8192];
    if (GetConsoleMode(stream, &mode)) {
        const int count = MultiByteToWideChar(CP_UTF8, 0, text, static_cast<int>(length), wide, 8192);
        if (count > 0) {
            DWORD written = 0;
            WriteConsoleW(stream, wide, static_cast<DWORD>(count), &written, nullptr);
            return;
        }
    }
    while (length > 0) {
        DWORD written = 0;
        if (!WriteFile(stream, text, static_cast<DWORD>(length), &written, nullptr) || written == 0) return;
        text += written;
        length -= written;
    }
}

void dos_exit(uint8_t status) {
    os_hold_stop();
    host_video_finish();
    host_keyboard_restore();
    host_files_abandon();
    diagnosis_write(status);
    ExitProcess(status);
}
