// Writing a file beside its name, then putting it in place (Windows): the
// file is made hidden under ".NAME." and 12 random letters and digits in the
// directory of its final name, written and flushed there, and only then
// moved under that name with write-through, so the name holds either nothing
// new or the whole file. Only a stale hidden temporary file can survive a
// killed process; every other way out takes it away with os_beside_remove.
//
// The file is shared for deletion, so that a stop, which comes on a thread
// of its own, can take it away while it is still written. The stop lock
// (host/stop_lock.h) is held while the file changes hands.
#pragma once
#include "host/windows/paths.h"
#include <windows.h>

#include <cstddef>

constexpr size_t HOST_PATH_CHARACTERS = OS_PATH_CHARACTERS;
// What the temporary name adds to the final name: ".NAME.xxxxxxxxxxxx".
constexpr size_t HOST_BESIDE_EXTRA_CHARACTERS = 14;

struct BesideFile {
    HANDLE file;        // open for writing; INVALID_HANDLE_VALUE once closed
    volatile bool live;  // the temporary file exists at temporary_path
    wchar_t temporary_path[HOST_PATH_CHARACTERS];
};

// Where the name starts in a Windows path: behind its last separator, or
// behind the colon of a drive ("A:NAME").
size_t os_path_name_at(const wchar_t* path);
// Creates a new file at `path` followed by 12 random letters and digits,
// never over anything (CREATE_NEW): `path` holds the whole name then, and
// has room for the 12 and the zero. INVALID_HANDLE_VALUE with GetLastError()
// set when none can be made.
HANDLE os_create_unique(wchar_t* path, size_t size, DWORD access, DWORD share, DWORD flags);
// Creates the temporary file beside `path`, whose name is not empty, for
// writing. False with GetLastError() set.
bool os_beside_create(BesideFile* file, const wchar_t* path);
// The handle was closed with the C library descriptor it was given to.
void os_beside_handle_closed(BesideFile* file);
// Closes the handle if it is still open (an open file cannot be moved), then
// moves the temporary file under `path`, replacing a file there or never,
// and shows it (no longer hidden). False with GetLastError() set.
bool os_beside_place(BesideFile* file, const wchar_t* path, bool replace);
// Closes the handle if it is open and deletes the temporary file if it is
// still there; safe on a stop's thread, and harmless again afterwards. The
// caller holds the stop lock.
void os_beside_remove(BesideFile* file);
