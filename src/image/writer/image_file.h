// The image file: its creation under the replace policy, its writes, its close.
#pragma once
#include <cstdint>

#include "platform/files.h"
#include "settings/exit_status.h"

struct ImageFile {
    const char* path = nullptr;
    FileHandle handle = 0;
};

extern ImageFile image_file;

// EXIT_GO_ON with the file open and empty, or EXIT_CANNOT_CREATE after its message.
ExitStatus create_image(const char* path, bool replace, bool path_too_long);
// Writes `count` bytes from staging buffer position `at`; returns only when
// all were written.
void image_write_staged(uint32_t at, uint16_t count);
// Flushes and closes the image; a full disk found there stops the run with
// status 6, any other failure with status 7.
void close_image();
