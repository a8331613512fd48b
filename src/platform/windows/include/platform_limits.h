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
