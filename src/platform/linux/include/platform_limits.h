// What the Linux host fixes for the core: path room, the directory
// separator, and whether a path may begin with the option mark.
#pragma once
#include <cstdint>

// Room for the longest path the host accepts, plus the zero.
constexpr uint16_t IMAGE_PATH_SIZE = 4096;
// Argument 0 is cut after the last separator.
constexpr char DIRECTORY_SEPARATOR = '/';
// An absolute host path begins with '/', as options do; one that holds a
// second '/' is taken as a path ("/srv/tftp/BOOT.QVT").
constexpr bool PATHS_BEGIN_WITH_OPTION_MARK = true;

// Whether "/?" asks for --help: "/?" is an invalid option, as on DOS.
constexpr bool HELP_BY_QUESTION_MARK = false;
// The command line as the host's own tools read theirs: an argument that
// starts with '-' is an option (--help, -h, --version or an invalid one), a
// file name keeps its case, an existing directory holds the image, and a
// failing run says why on standard error.
constexpr bool HOST_COMMAND_LINE = true;
// An installed program lies in /usr/bin, where no user's file belongs: the
// default image goes to the current directory.
constexpr bool DEFAULT_IMAGE_BESIDE_PROGRAM = false;
// What --help adds to the usage on this host.
constexpr const char* HOST_HELP =
    "Drive X: is the diskette image file or block device that QVTBOOT_DRIVE_X\n"
    "names; without it A: is /dev/fd0 and B: is /dev/fd1.\n"
    "Without Filename the image is BOOT.QVT in the directory QVTFILES names\n"
    "(a value that is no directory is put before BOOT.QVT as it is), or else in\n"
    "the current directory; a Filename that is a directory gets BOOT.QVT in it.\n"
    "Drives and options are taken in either case; a Filename keeps its case. A\n"
    "file whose name starts with '-' is given as ./-NAME. Ctrl-C stops a run as\n"
    "ESC does.\n"
    "\n"
    "The manual page: man qvtboot\n";
