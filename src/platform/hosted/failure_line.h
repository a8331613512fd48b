// Why a run failed, in the host's words: one line on standard error,
// "qvtboot: ", what was being done, on which path or drive, and the host's
// reason, written when the run ends with a failure status, in batch mode too
// (/B silences the screen, not the reason a script or a service log needs).
// Every name in it is quoted as a shell would read it back (text/utf8.h), so
// that a name's control bytes never reach the terminal or a log as controls.
//
// The platform records it where a host call fails, with the reason that call
// gave back. The first record is the one written: what fails after it (the
// clean-up of a failed image, a read of a drive that never opened) follows
// from it. A run that fails with no record gets the reason of its status in
// EXIT_STATUS_TEXTS (run/exit_status.h), with what the line knows added.
#pragma once
#include <cstddef>
#include <cstdint>

// Keeps the arguments as typed, before the run upper-cases them, so that the
// line shows options in the user's own case.
void diagnosis_keep_arguments(int count, char* const* arguments);

// "qvtboot: <what> <path>: <reason>".
void diagnose_file(const char* what, const char* path, const char* reason);
// The source the run's drive opened, as the host names it ("/dev/fd0",
// "\\.\A:"), for the drive's lines below.
void diagnosis_source(uint8_t drive, const char* source);
// "qvtboot: A: (<source>): <what>[ <name>]: <reason>"; `name` may be null.
void diagnose_drive(uint8_t drive, const char* what, const char* name, const char* reason);
// The image the run begins, for a write that fails with no reason of its own.
void diagnosis_image(const char* path);
// A letter that names no source (`variable` would give it one).
void diagnose_unmapped_drive(uint8_t drive, const char* variable);
// A drive argument whose first character is no letter ("1:", "[:").
void diagnose_not_a_drive(uint8_t drive);

// Writes the line for a failing status: from dos_exit, after the screen is
// put back. Status 0, and ESC (the user's own stop), write nothing.
void diagnosis_write(uint8_t status);

// Each host's own: the text for an errno value (on Windows the system's own
// message, when errno came from a Windows error), and the writes to
// standard output or standard error, which a failure leaves alone.
const char* host_errno_reason(int error);
void host_write_standard(bool to_error, const char* text, size_t length);
