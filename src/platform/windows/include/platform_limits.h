// What Windows fixes for the core: path room, the directory separator, and
// whether a path may begin with the option mark.
#pragma once
#include <cstdint>

// Room for the longest path the platform takes, in UTF-8, plus the zero;
// the path is turned into UTF-16 for the file system.
constexpr uint16_t IMAGE_PATH_SIZE = 4096;
// Argument 0 is cut after the last separator.
constexpr char DIRECTORY_SEPARATOR = '\\';
// No Windows path begins with '/': every such argument is an option.
constexpr bool PATHS_BEGIN_WITH_OPTION_MARK = false;

// Whether "/?" asks for --help: every Windows program shows its help for "/?".
constexpr bool HELP_BY_QUESTION_MARK = true;
// The command line as the host's own tools read theirs: an argument that
// starts with '-' is an option (--help, -h, --version or an invalid one), a
// file name keeps its case, an existing directory holds the image, and a
// failing run says why on standard error.
constexpr bool HOST_COMMAND_LINE = true;
// An installed program lies in C:\Program Files, where no user's file
// belongs: the default image goes to the current directory.
constexpr bool DEFAULT_IMAGE_BESIDE_PROGRAM = false;
// What --help adds to the usage on this host.
constexpr const char* HOST_HELP =
    "Drive X: is the diskette image file that QVTBOOT_DRIVE_X names; without it\n"
    "the letter is the raw drive \\\\.\\X:.\n"
    "Without Filename the image is BOOT.QVT in the directory QVTFILES names\n"
    "(a value that is no directory is put before BOOT.QVT as it is), or else in\n"
    "the current directory; a Filename that is a directory gets BOOT.QVT in it.\n"
    "Drives and options are taken in either case; a Filename keeps its case. A\n"
    "file whose name starts with '-' is given as .\\-NAME. /? shows this text;\n"
    "Ctrl-C stops a run as ESC does.\n"
    "\n"
    "The manual: README.TXT, beside qvtboot.exe\n";
