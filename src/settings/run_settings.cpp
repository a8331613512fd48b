/*
 * Defines the one settings object that parsing fills and capture reads.
 */
#include "settings/run_settings.h"

// Holds DRIVE_NONE until an argument names a drive.
RunSettings run_settings;
