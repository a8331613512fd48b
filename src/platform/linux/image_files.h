// Crash-safe image files, and the other DOS file calls on host paths.
//
// An image is written to a hidden temporary file next to its final name and
// moved into place only by host_image_commit, once it is on the disk, so the
// image path never holds a partial image. files.cpp maps DOS handles onto
// the image slots declared here.
#pragma once
#include <cstddef>
#include <cstdint>

constexpr int HOST_IMAGE_SLOTS = 4;

// INT 21h 4301h on a host file: without the read-only bit the file becomes
// writable by its owner again; with it, writable by nobody.
uint16_t host_set_file_attributes(const char* path, uint8_t attributes);
// INT 21h 41h on a host path, with the image policy for a path that names an
// image of this run: an image abandoned without the replace flag never
// reached its path, so nothing there is removed; an abandoned replacement
// removes the old file at the path; a committed image is removed.
uint16_t host_delete_file(const char* path);

// Starts an image under path in a new temporary file. Without replace, a
// name that exists (also a dangling symbolic link) gives
// DOS_ERROR_FILE_EXISTS; with replace, an existing file stays untouched
// until the commit. On success *slot names the image.
uint16_t host_image_create(const char* path, bool replace, int* slot);
// One write(2) per call as long as the disk takes everything, and every
// 4 MiB a start of writeback so that the closing fsync finds little left; a
// full disk or quota gives DOS_OK with *done below count.
uint16_t host_image_write(int slot, const void* buffer, uint16_t count, uint16_t* done);
// Flushes the image and moves it under its name; without replace a file
// that appeared there meanwhile is kept and the commit gives
// DOS_ERROR_FILE_EXISTS. A full disk or quota found by the flush gives
// DOS_ERROR_DISK_FULL.
uint16_t host_image_commit(int slot);
// Closes the image; an image never committed is removed. A full disk or
// quota reported by the close gives DOS_ERROR_DISK_FULL.
uint16_t host_image_close(int slot);

// The descriptor behind an open image slot; -1 for none.
int host_image_descriptor(int slot);
// Removes every temporary image that was never put in place, at a stop or
// the end of the process. Async-signal-safe.
void host_files_abandon();
