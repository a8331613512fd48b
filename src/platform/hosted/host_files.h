// The DOS file calls of a host (hosted/files.cpp) and what each host adds to
// them: its own files opened for reading, whose handles come after the
// images'.
#pragma once
#include <cstdint>

#include "platform/files.h"
#include "platform/hosted/image_files.h"

constexpr FileHandle FIRST_HANDLE = 5;  // 0 to 4 are the standard devices of DOS
constexpr FileHandle FIRST_HOST_FILE_HANDLE = FIRST_HANDLE + HOST_IMAGE_SLOTS;

// The image slot behind an open image handle; -1 for any other handle.
int host_image_handle_slot(FileHandle handle);

// Each host's own: INT 21h 4300h on a host path: the directory bit for a
// directory, the archive bit for anything else that exists.
uint16_t host_get_file_attributes(const char* path, uint8_t* attributes);
// Each host's own: INT 21h 3Dh for reading on a host path that names no
// source drive's file, and the handle's reads and close.
uint16_t host_file_open(const char* path, FileHandle* handle);
bool host_file_is_open(FileHandle handle);
uint16_t host_file_read(FileHandle handle, void* buffer, uint16_t count, uint16_t* done);
uint16_t host_file_close(FileHandle handle);
