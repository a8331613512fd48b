// What the Linux platform's parts tell each other; the core never includes this.
#pragma once
#include <signal.h>

#include <cstdint>

#include "host/stop_signals.h"
#include "platform/files.h"
#include "platform/hosted/memory.h"

// Process (process.cpp) ------------------------------------------------------
// Called once by main() before anything else: signals, keyboard, screen.
void host_start();
// The program's absolute path, from /proc/self/exe; "" when it cannot be read.
const char* host_program_path();
// The signals that stop the run cleanly are host_stop_signals
// (host/stop_signals.h); the break keys' are ignored. The handler runs with
// the stop signals all blocked, and the platform blocks them around any
// state the handler reads.

// Screen (video.cpp and its renderers) ----------------------------------------
// Called by host_start: geometry, and whether page 0 goes to a terminal or a log.
void host_video_start();
// Puts the terminal back as it was found; prints the line log's last row.
void host_video_finish();
// The part of host_video_finish that is safe inside a signal handler.
void host_video_finish_from_signal();

// Keyboard (keyboard.cpp) -------------------------------------------------------
void host_keyboard_start();
void host_keyboard_restore();  // async-signal-safe

// Image files (image_files.cpp) ----------------------------------------------
// Removes a temporary image that was never put in place. Async-signal-safe.
void host_files_abandon();

// Memory (hosted/memory.h) ---------------------------------------------------

// Source files (source_files.cpp): handles with SOURCE_HANDLE_FLAG set are
// files of a source drive, read through the FAT reader; files.cpp routes them.
constexpr FileHandle SOURCE_HANDLE_FLAG = 0x8000;
// The host path of drive's source as the environment names it; nullptr for
// a letter that names no source (source_drives.cpp).
const char* host_source_drive_path(uint8_t drive);
// True for "X:\..." paths, which name a file on source drive X.
bool host_is_source_path(const char* path);
uint16_t host_source_open(const char* path, FileHandle* handle);
uint16_t host_source_read(FileHandle handle, void* buffer, uint16_t count, uint16_t* done);
uint16_t host_source_close(FileHandle handle);
