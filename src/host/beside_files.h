// Writing a file beside its name, then putting it in place (POSIX): the file
// is made under a hidden temporary name (temporary_files.h) in the directory
// of its final name, written and flushed there, and only then given that
// name, so the name holds either nothing new or the whole file, also after
// kill -9 or a power cut. Only a stale hidden temporary file can survive a
// kill -9; every other way out takes it away with os_beside_remove.
//
// The stop lock (stop_lock.h) is held while the temporary file changes
// hands, so a stop never meets a file that exists but is not yet, or no
// longer, recorded here.
#pragma once
#include <signal.h>
#include <sys/types.h>

#include <cstddef>

#include "host/temporary_files.h"

struct BesideFile {
    int directory_fd;         // the directory of the temporary file; -1 for none
    bool directory_syncable;  // it could be opened for reading, so it can be flushed
    // Read by a stop: set once temporary_name is a file in directory_fd,
    // cleared once that name is gone or given away.
    volatile sig_atomic_t live;
    char temporary_name[HOST_TEMPORARY_NAME_BYTES];
};

// Opens the directory that holds `path` (all before its last '/'; "." when
// there is none): for reading where it may be read, else only as a place
// for the *at calls. *name_at tells where the name starts in `path`. False
// with errno set.
bool os_beside_open_directory(BesideFile* file, const char* path, size_t* name_at);
// Creates the temporary file for `name` in the directory, never over
// anything, for writing: its descriptor, or -1 with errno set.
int os_beside_create(BesideFile* file, const char* name, mode_t mode);
// Gives the temporary file the name `name` in `directory_fd` (AT_FDCWD for
// a path as given). With `replace` a file of that name is replaced at once;
// without it nothing is ever written over, also where the file system has
// neither renames that refuse to replace nor hard links (FAT, exFAT, many
// FUSE file systems): there the name is checked, then the file renamed.
// 0, or the errno of the failure (EEXIST: the name is taken).
int os_beside_place(BesideFile* file, int directory_fd, const char* name, bool replace);
// Takes the temporary name away if it is still there; async-signal-safe,
// and harmless again afterwards.
void os_beside_remove(BesideFile* file);
// Flushes the directory, where it can be, so that the new name lasts: 0 or
// the errno of the failure.
int os_beside_sync_directory(const BesideFile* file);
// Lets the directory go; the temporary file must be gone by then.
void os_beside_close_directory(BesideFile* file);
