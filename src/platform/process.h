// Process end. Argument 0 and the environment reach the run through main().
#pragma once
#include <cstdint>

// Ends the process with the given exit status (INT 21h function 4Ch). Open
// handles are released; on a host the terminal is put back as it was found.
[[noreturn]] void dos_exit(uint8_t status);
