// Windows errors as the C library's errno values, so that the programs say
// why a call failed with strerror as on POSIX.
#pragma once

// Sets errno from GetLastError(); false, for `return os_fail();`.
bool os_fail();
// The system's own message for a Windows error code, in UTF-8, without its
// line end; it holds until the next call.
const char* os_system_message(unsigned long code);
// The reason for errno value `error`: the system's own message when the
// last os_fail gave it, the C library's text for any other.
const char* os_error_text(int error);
