// A new file made whole before it has its name (restore's diskette, create's
// image): written beside its name, flushed, closed and only then put in
// place, never over a file that appeared meanwhile; a stop of the run or a
// failure takes it away, so the name never holds a partial file.
#pragma once
#include <cstddef>

#include "host/file_writer.h"

struct NewFile {
    int fd;             // the temporary file, open for writing
    bool in_order;      // written from start to end through `writer`
    FileWriter writer;  // straight to the disk where it can be (host/file_writer.h)
};

// The temporary file beside `path`, open for writing, with a stop of the run
// taking it away from now on; false (errno set) when it cannot be created.
// `in_order`: every byte comes through new_file_write, one after another;
// else the caller writes `fd` where it likes.
bool new_file_begin(const char* path, bool in_order, NewFile* file);
// The next `count` bytes of an in-order file; false with errno set.
bool new_file_write(NewFile* file, const void* bytes, size_t count);

// What went wrong at the end, for the caller's message.
struct NewFileFailure {
    const char* what;  // "cannot write", "cannot put the image in place"
    int error;         // errno
};

// Flushes, closes and names the file when `written`, and makes the name
// last; the temporary name goes whatever happens. False, with what failed,
// when the file did not get its name or the name could not be made to last
// (`written` false included: errno of the failed write is kept).
bool new_file_finish(const char* path, NewFile* file, bool written, NewFileFailure* failure);
