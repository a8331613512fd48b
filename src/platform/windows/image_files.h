// Crash-safe image files on Windows.
//
// An image is written to a hidden temporary file beside its final name,
// flushed, and moved into place with write-through only once it is whole, so
// the image path never holds a partial image. files.cpp maps DOS handles
// onto the image slots declared here.
#pragma once
#include <cstdint>

constexpr int HOST_IMAGE_SLOTS = 4;

// INT 21h 4301h on a file of the host; a source's image file is refused.
uint16_t host_set_file_attributes(const char* path, uint8_t attributes);
// INT 21h 41h on a host path, with the image policy for a path that names an
// image of this run: an image abandoned without the replace flag never
// reached its path, so nothing there is removed; an abandoned replacement
// removes the old file at the path; a committed image is removed.
uint16_t host_delete_file(const char* path);
// Starts an image under path in a new temporary file. Without replace, a
// name that exists gives DOS_ERROR_FILE_EXISTS; with replace, an existing
// file stays untouched until the commit. A reserved device name (CON, NUL,
// PRN, AUX, COM1-9, LPT1-9 and COM or LPT with a superscript 1-3, with any
// extension), a directory, a read-only file, a source's image file and any
// path on the drive the run reads raw are refused with
// DOS_ERROR_ACCESS_DENIED.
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

// True when the path, a UTF-16 full path, names a reserved device.
bool host_is_device_name(const wchar_t* path);
