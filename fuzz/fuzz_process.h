// The fuzz target's process end: dos_exit returns to the run's caller
// instead of ending the process.
#pragma once
#include <csetjmp>
#include <cstdint>

// Set by the caller before each run; dos_exit jumps here with status + 1
// (setjmp's 0 means "just set").
extern jmp_buf* fuzz_exit_point;
