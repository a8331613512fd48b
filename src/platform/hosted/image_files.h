// Crash-safe image files, and the other DOS file calls on host paths, behind
// hosted/files.cpp: the slot protocol in hosted/image_files.cpp over each
// host's steps (image_file_steps.h) in its own image_files.cpp.
//
// An image is written to a hidden temporary file beside its final name and
// moved into place only by host_image_commit, once it is whole and flushed,
// so the image path never holds a partial image. hosted/files.cpp maps DOS
// handles onto the image slots declared here.
#pragma once
#include <cstdint>

constexpr int HOST_IMAGE_SLOTS = 4;

// INT 21h 4301h on a host file.
uint16_t host_set_file_attributes(const char* path, uint8_t attributes);
// INT 21h 41h on a host path, with the image policy for a path that names an
// image of this run: an image abandoned without the replace flag never
// reached its path, so nothing there is removed; an abandoned replacement
// removes the old file at the path; a committed image is removed.
uint16_t host_delete_file(const char* path);

// Starts an image under path in a new temporary file. Without replace, a
// name that exists gives DOS_ERROR_FILE_EXISTS; with replace, an existing
// file stays untouched until the commit. On success *slot names the image.
uint16_t host_image_create(const char* path, bool replace, int* slot);
// A full disk gives DOS_OK with *done below count.
uint16_t host_image_write(int slot, const void* buffer, uint16_t count, uint16_t* done);
// Flushes the image and moves it under its name; without replace a file
// that appeared there meanwhile is kept and the commit gives
// DOS_ERROR_FILE_EXISTS. A full disk found by the flush gives
// DOS_ERROR_DISK_FULL.
uint16_t host_image_commit(int slot);
// Closes the image; an image never committed is removed.
uint16_t host_image_close(int slot);

// Removes every temporary image that was never put in place, at a stop or
// the end of the process; safe where the run is stopped from outside (a
// signal handler, a console control handler).
void host_files_abandon();
