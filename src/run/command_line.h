// The command line: QVTBOOT D: [Filename] [/X] [/S] [/R] [/B].
#pragma once
#include <cstdint>

#include "platform_limits.h"
#include "settings/exit_status.h"
#include "settings/run_settings.h"

constexpr const char* QVTFILES_VARIABLE = "QVTFILES";
constexpr const char* DEFAULT_IMAGE_NAME = "BOOT.QVT";

// Upper-cases the arguments in place, writes the banner, fills run_settings.
// Gives EXIT_GO_ON, or EXIT_USAGE / EXIT_INVALID_OPTION after its message.
// On a host (HOST_COMMAND_LINE), --help, -h and --version end the run here with
// status 0, and an argument that starts with '-' is an option.
// arguments[0] is the program's own path; environment ends with a null.
ExitStatus parse_command_line(int count, char** arguments, char* const* environment);
