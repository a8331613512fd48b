// What each host gives the file writer (file_writer.cpp), which gathers the
// bytes: direct_writes.cpp on POSIX, windows/direct_writes.cpp on Windows.
#pragma once
#include <cstddef>
#include <cstdint>

#include "host/file_writer.h"

// The buffer being filled, WRITER_BUFFER_BYTES long.
uint8_t* os_direct_buffer(FileWriter* writer);
// The full buffer goes to the disk straight from memory and the next is
// made ready; where the first such write shows that the disk takes none,
// it goes the ordinary way and so does everything after. False with errno
// set.
bool os_direct_submit(FileWriter* writer);
// `count` bytes at the writer's place through the ordinary path. False with
// errno set.
bool os_ordinary_write(FileWriter* writer, const void* bytes, size_t count);
