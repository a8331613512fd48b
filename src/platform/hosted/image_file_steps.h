// The steps each host gives the image slot protocol (hosted/image_files.cpp),
// in its own image_files.cpp: the protocol decides when each is taken and
// what a delete removes; a step does one thing to slot `slot`'s file, whose
// host state is the host's own. Each gives a DOS status; a step the run's
// line may have to explain gives its reason beside it (StepOutcome).
#pragma once
#include <cstddef>
#include <cstdint>

#include "platform/files.h"
#include "platform_limits.h"

// What a step that may fail gives back: its DOS status and, for a failure,
// why in the host's words: a refusal's own reason, or the system's for the
// call that failed, made where that call failed; for DOS_ERROR_FILE_EXISTS
// the host's words for a name that is taken. The system's text may live in
// the host's one message buffer: it is read before the next step.
struct StepOutcome {
    uint16_t error;      // DOS_OK for a step that did its work
    const char* reason;  // null with DOS_OK
};

constexpr StepOutcome STEP_DONE{DOS_OK, nullptr};

// A refusal of the host's own, where no call failed.
inline StepOutcome step_refused(const char* reason, uint16_t error = DOS_ERROR_ACCESS_DENIED) {
    return StepOutcome{error, reason};
}

// Room for a path's resolved form, as hosts compare paths, plus the zero.
constexpr size_t HOST_PATH_KEY_BYTES = 3 * IMAGE_PATH_SIZE;

// `path` in the form this host compares paths in: two paths of one form
// name the same file. False when it cannot be had.
bool host_path_key(const char* path, char* key, size_t size);

// The drive the run reads, before any image is made.
void host_image_source_drive(uint8_t drive);
// Where the image of `path` goes, with the host's refusals of paths no image
// may take; its form for comparing in `key` ("" when it cannot be had).
StepOutcome host_image_resolve(int slot, const char* path, char* key, size_t size);
// What is at that place, against the replace policy: an existing name
// without replace is DOS_ERROR_FILE_EXISTS; what no image may replace is
// refused. The directory that will hold the image is opened here.
StepOutcome host_image_check(int slot, bool replace);
// Creates the temporary file beside the final name, never over anything.
StepOutcome host_image_create_beside(int slot);
StepOutcome host_image_write_beside(int slot, const void* buffer, uint16_t count, uint16_t* done);
// Puts every byte written in the temporary file, then flushes it to the
// disk; nothing to do once it is placed.
StepOutcome host_image_flush(int slot);
// Gives the temporary file its final name, replacing a file there or never.
// A name taken meanwhile without replace is DOS_ERROR_FILE_EXISTS.
StepOutcome host_image_move_into_place(int slot, bool replace);
// After the placement: the file is remembered as this run's, and the
// placement made to last.
StepOutcome host_image_make_placement_last(int slot);
// Closes the file, takes a temporary file that is left away, and lets the
// directory go.
uint16_t host_image_finish(int slot);
// Takes the temporary file away, if there is one; safe where the run is
// stopped from outside (a signal handler, a console control handler).
void host_image_abandon(int slot);
// Removes the placed image, only if the file at its name is still the one
// this run put there; DOS_ERROR_FILE_NOT_FOUND when another took its place.
uint16_t host_image_remove_placed(int slot);
// Removes whatever file is at the image's name.
uint16_t host_image_remove_at_name(int slot);
// INT 21h 41h on a path of no image of this run, with the host's refusals.
uint16_t host_delete_other_file(const char* path);
