// The run settings: what the command line and the environment asked for.
#pragma once
#include <cstdint>

#include "image/format.h"
#include "platform_limits.h"

constexpr uint8_t DRIVE_NONE = 255;

// IMAGE_PATH_SIZE (platform_limits.h) is room for the longest path the host
// accepts, plus the zero. A longer text is cut here and flagged, and creating
// the image under it then fails.

struct RunSettings {
    uint8_t drive = DRIVE_NONE;        // 0 = A:, 1 = B:, ...
    char image_path[IMAGE_PATH_SIZE] = {};
    bool image_path_too_long = false;  // the path did not fit image_path and was cut
    uint8_t boot_mode = BOOT_MODE_AUTO;  // a BootType, or BOOT_MODE_AUTO
    bool replace = false;              // /R
    bool batch = false;                // /B: nothing at all on the screen
};

// The one instance, read by every step of the run.
extern RunSettings run_settings;
