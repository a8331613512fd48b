// What qvtimage needs of its host beyond the C library and the whole reads
// and writes of host/exact_io.h, one implementation per host, chosen at link
// time: posix/host.cpp and windows/host.cpp. Paths are UTF-8 as the commands
// got them; files are the C library's descriptors, which the DOS drive and
// the FAT reader's storage read too. A failure sets errno, so that a message
// says why with strerror.
#pragma once
#include <cstdint>

#include "dos_text.h"

// Why a call failed that set errno to `error`, in the host's words: the C
// library's text on POSIX, the system's own message on Windows.
const char* tool_reason(int error);

// Whether "/?" asks for the help, as it does of every Windows program.
extern const bool TOOL_HELP_BY_QUESTION_MARK;
// Whether '\\' separates a path's directories, and so stands unquoted in a
// name on standard error.
extern const bool TOOL_BACKSLASH_SEPARATES;

// The commands, called by the host's own entry with the arguments in UTF-8,
// once standard output writes bytes as they are and no prompt can appear.
int qvtimage_main(int argc, char** argv);

// Reading -------------------------------------------------------------------
enum HostFileKind : uint8_t {
    HOST_FILE_UNOPENED,  // the open failed: nothing to close
    HOST_FILE_UNREAD,    // opened, but what it is could not be told: closed again
    HOST_FILE_REGULAR,
    HOST_FILE_DIRECTORY,
    HOST_FILE_DISK,    // a block device or a raw drive
    HOST_FILE_STREAM,  // a pipe, a terminal, any other device
};
// Opens `path` for reading, and tells what it is and a regular file's size.
// `without_waiting`: a FIFO that has no writer is opened at once, not waited
// for. The descriptor, or -1 with errno set when the kind is one of the
// first two.
int tool_open_read(const char* path, bool without_waiting, HostFileKind* kind, uint64_t* size);
// A file for reading and writing that no name reaches and that goes when it
// is closed; -1 with errno set. Writes to it go to its end.
int tool_open_scratch();
// False with errno set when the last of the writes could not be completed.
bool tool_close(int fd);

// Writing the files of a directory (extract) ---------------------------------
// One directory at a time, which the run made when `*created` is set.
bool tool_make_directory(const char* path, bool* created);
bool tool_enter_directory(const char* path);
void tool_leave_directory();
bool tool_remove_directory(const char* path);
// Whether `name` is taken in the directory, by anything at all.
bool tool_name_taken(const char* name);
// A hidden temporary file beside `name` in the directory entered, for
// writing; it is taken away as restore's is, with tool_remove_beside.
int tool_create_beside_in_directory(const char* name);
// Gives the temporary file the name `name`, never over anything.
bool tool_put_name_in_place(const char* name);
// Removes `name` from the directory; safe while a stop is being handled.
void tool_remove_name(const char* name);
// The file's modification (and access) time, from a local date and time.
bool tool_set_file_time(int fd, const DosStamp& stamp);
bool tool_make_read_only(int fd);

// Making one file whole before it has its name (restore, create) ---------------
// One temporary file at a time: it is written, flushed, closed, and only
// then given its name; a stop or a failure takes it away.
// Whether anything has the name `path`.
bool tool_path_taken(const char* path);
// Creates a hidden temporary file beside `path`, a path as given (not in
// the directory entered), for writing.
int tool_create_beside_path(const char* path);
bool tool_set_size(int fd, uint64_t bytes);
bool tool_flush(int fd);
// Gives the temporary file the name `path`, never over a file that appeared
// meanwhile, also on a file system without hard links; the temporary name
// goes either way with tool_remove_beside.
bool tool_put_in_place(const char* path);
// Takes the temporary name away; safe while a stop is being handled, and
// again after it.
void tool_remove_beside();
// Makes the directory's change last (flushed where it can be) and lets the
// directory go. False, with errno set, when the directory cannot be flushed:
// the file put in place at `placed` (null for none) is then taken away, so
// that a failure leaves no name behind that a power cut might undo.
bool tool_finish_beside(const char* placed);

// Stops ------------------------------------------------------------------------
// From now on a stop of the run (Ctrl-C, Ctrl-Break, kill, a closed terminal
// or console window) first calls `clean_up`, then ends the run as it would
// have. `clean_up` reads only what changes while the stop is held
// (host/stop_lock.h).
void tool_clean_up_on_stop(void (*clean_up)());
