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
