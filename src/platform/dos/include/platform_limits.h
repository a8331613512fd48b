// What DOS fixes for the core: path room, the directory separator, and
// whether a path may begin with the option mark.
#pragma once
#include <cstdint>

// A DOS path is at most 79 characters, plus the zero.
constexpr uint16_t IMAGE_PATH_SIZE = 80;
// Argument 0 is cut after the last separator.
constexpr char DIRECTORY_SEPARATOR = '\\';
// No DOS path begins with '/': every such argument is an option.
constexpr bool PATHS_BEGIN_WITH_OPTION_MARK = false;

// Whether "/?" asks for --help: "/?" is an invalid option.
constexpr bool HELP_BY_QUESTION_MARK = false;
// The command line as DOS has it: '-' is no option mark, names are upper
// case, and there is no --help, --version nor standard error line.
constexpr bool HOST_COMMAND_LINE = false;
// The default image lies beside the program, as it always has on DOS.
constexpr bool DEFAULT_IMAGE_BESIDE_PROGRAM = true;
// The host's own lines of --help: none on DOS.
constexpr const char* HOST_HELP = "";
