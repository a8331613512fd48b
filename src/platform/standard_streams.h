// The host's standard output and standard error beside the screen: --help and
// --version, and the argument a run refused, for the line on standard error
// that says why the run failed. Only hosts (HOST_COMMAND_LINE in
// platform_limits.h) have them; the core calls them in `if constexpr`
// branches, which DOS drops.
#pragma once

// Writes plain text as it is to standard output.
void host_print(const char* text);
// The run refused argument `index` of its command line (an invalid option):
// the line on standard error names it as the user typed it.
void host_note_refused_argument(int index);
