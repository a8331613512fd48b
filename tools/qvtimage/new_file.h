// A new file made whole before it has its name (restore's diskette, create's
// image): written beside its name, flushed, closed and only then put in
// place, never over a file that appeared meanwhile; a stop of the run or a
// failure takes it away, so the name never holds a partial file.
#pragma once

// The temporary file beside `path`, open for writing, with a stop of the run
// taking it away from now on; -1 (errno set) when it cannot be created.
int new_file_begin(const char* path);

// What went wrong at the end, for the caller's message.
struct NewFileFailure {
    const char* what;  // "cannot write", "cannot put the image in place"
    int error;         // errno
};

// Flushes, closes and names the file when `written`; the temporary name goes
// whatever happens. False, with what failed, when the file did not get its
// name (`written` false included: errno of the failed write is kept).
bool new_file_finish(const char* path, int fd, bool written, NewFileFailure* failure);
