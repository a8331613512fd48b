// Reading a boot image back: the file, or a copy of a stream, read through
// a fixed window, the format's walk over it, and an entry's data copied out.
//
// The image is never trusted: every size is checked against the bytes that
// remain before anything is read behind it, the walk stops at the first
// entry that does not fit, and memory stays small and fixed whatever the
// image's size: nothing reads more of it at once than a fixed window.
#pragma once
#include <cstddef>
#include <cstdint>

#include "image/format.h"
#include "image/image_walk.h"
#include "host/file_writer.h"

struct Image {
    const char* path;
    int fd;                 // a regular file, or a stream copied to a temporary file
    uint64_t size;
    uint8_t header[IMAGE_HEADER_SIZE];  // zeros behind the end of a shorter file
};

// Opens the image; a pipe or a device is first copied to an unlinked
// temporary file, no further than the walk could go. On failure the reason
// is on stderr.
bool image_load(const char* path, Image* image);
void image_unload(Image* image);

// Reads exactly `count` bytes at `offset` of the image; false when they
// cannot be read (the reason is in errno).
bool image_read(const Image* image, uint64_t offset, void* out, size_t count);

// The walk's next step over the image, its record read through the window.
// On WALK_TRUNCATED_DATA *entry describes the record that does not fit.
WalkStep walk_next(const Image* image, ImageWalk* walk, ImageEntry* entry);

// An entry's data, copied piece by piece: through `writer`, after what it
// took before, when there is one, else to file `fd` at `at`. False when the
// image cannot be read or the file cannot be written (errno tells why).
constexpr size_t IMAGE_PIECE_BYTES = 1 << 16;
bool entry_copy_to(const Image* image, const ImageEntry& entry, FileWriter* writer, int fd, uint64_t at);
