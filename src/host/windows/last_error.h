// Windows errors as the C library's errno values, so that the programs say
// why a call failed with strerror as on POSIX.
#pragma once

// Sets errno from GetLastError(); false, for `return host_fail();`.
bool host_fail();
