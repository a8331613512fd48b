// dos_exit for the fuzz target. Like DOS at process end it releases every
// handle the run still holds and the source drive it read, then goes back to
// the fuzzer's loop. The core
// keeps nothing that needs a destructor, so the long jump skips nothing.
#include "fuzz_process.h"

#include <cstdlib>
#include <cstring>

#include "platform/files.h"
#include "platform/hosted/failure_line.h"
#include "platform/linux/source_drives.h"
#include "platform/linux/image_files.h"
#include "platform/linux/process.h"
#include "platform/hosted/host_files.h"
#include "platform/process.h"

jmp_buf* fuzz_exit_point = nullptr;

void dos_exit(uint8_t status) {
    for (uint16_t i = 0; i < HOST_HANDLE_COUNT; ++i) {
        dos_close(static_cast<FileHandle>(FIRST_HANDLE + i));
    }
    host_files_abandon();
    source_drives_release();  // the next input is another diskette
    if (fuzz_exit_point == nullptr) {
        abort();  // a run outside the fuzz loop
    }
    longjmp(*fuzz_exit_point, status + 1);
}

void host_start() {}

// The fuzzer's runs write nothing: neither help nor a reason for a failure.
const char* host_errno_reason(int error) { return strerror(error); }
void host_write_standard(bool, const char*, size_t) {}

const char* host_program_path() { return "/qvtboot"; }
