// The screen renderer of the Linux host: page 0 on a terminal, when
// standard output is one (the screen_* calls of hosted/text_page.h).
#pragma once
#include <cstddef>
#include <cstdint>

#include "platform/hosted/text_page.h"

// The terminal renderer: draws from the terminal row where the cursor stood
// at the start, with relative cursor movement only.
void terminal_start(int fd, bool colour);
