// The image slot protocol, the same on every host: an image is created
// beside its name, written, flushed and put in place, and what a delete of
// its path removes afterwards follows from what became of it. Each host
// gives the steps (image_file_steps.h); the decisions are all made here.
#include <cerrno>
#include <cstring>

#include "platform/files.h"
#include "platform/hosted/failure_line.h"
#include "platform/hosted/image_file_steps.h"
#include "platform/hosted/image_files.h"
#include "host/stop_lock.h"

namespace {

enum SlotState : uint8_t {
    SLOT_FREE,
    SLOT_OPEN,
    SLOT_CLOSED,  // its outcome is kept for a delete of its path
};

struct ImageSlot {
    SlotState state;
    bool replace;
    bool committed;
    char given[IMAGE_PATH_SIZE];     // the path as the caller named it
    char key[HOST_PATH_KEY_BYTES];   // resolved, as the host compares paths; "" for none
};

ImageSlot slots[HOST_IMAGE_SLOTS];

ImageSlot* open_slot(int index) {
    if (index < 0 || index >= HOST_IMAGE_SLOTS || slots[index].state != SLOT_OPEN) {
        return nullptr;
    }
    return &slots[index];
}

int take_slot() {
    // A closed slot is kept for its delete; it is reused only when no slot
    // was ever free.
    for (int i = 0; i < HOST_IMAGE_SLOTS; ++i) {
        if (slots[i].state == SLOT_FREE) {
            return i;
        }
    }
    for (int i = 0; i < HOST_IMAGE_SLOTS; ++i) {
        if (slots[i].state == SLOT_CLOSED) {
            return i;
        }
    }
    return -1;
}

// A slot names a path given the same way, or resolved to the same file.
bool names_path(const ImageSlot& slot, const char* given, const char* key) {
    return strcmp(slot.given, given) == 0 || (key[0] != '\0' && strcmp(slot.key, key) == 0);
}

}  // namespace

uint16_t host_delete_file(const char* path) {
    char key[HOST_PATH_KEY_BYTES];
    if (!host_path_key(path, key, sizeof key)) {
        key[0] = '\0';
    }
    for (int i = 0; i < HOST_IMAGE_SLOTS; ++i) {
        ImageSlot& slot = slots[i];
        if (slot.state == SLOT_FREE || !names_path(slot, path, key)) {
            continue;
        }
        if (slot.state == SLOT_CLOSED) {
            slot.state = SLOT_FREE;
        }
        if (slot.committed) {
            // Only the file this run put there, not one that took its place.
            return host_image_remove_placed(i);
        }
        if (slot.replace) {
            // The replace policy: a failed replacement leaves no image at
            // all, neither the old one nor the new.
            return host_image_remove_at_name(i);
        }
        // Without replace nothing of this run ever reached the path; a file
        // there belongs to someone else.
        return DOS_ERROR_FILE_NOT_FOUND;
    }
    return host_delete_other_file(path);
}

namespace {

// The line on standard error for a step that failed, with the reason the
// step gave.
uint16_t cannot(const char* what, const char* path, StepOutcome failed) {
    diagnose_file(what, path, failed.reason);
    return failed.error;
}

}  // namespace

uint16_t host_image_create(const char* path, bool replace, int* slot_index) {
    diagnosis_image(path);
    const int index = take_slot();
    if (index < 0) {
        diagnose_file("cannot create", path, host_errno_reason(EMFILE));
        return DOS_ERROR_TOO_MANY_OPEN;
    }
    ImageSlot* slot = &slots[index];
    const size_t given_length = strlen(path);
    if (given_length == 0 || given_length >= sizeof slot->given) {
        diagnose_file("cannot create", path, host_errno_reason(given_length == 0 ? ENOENT : ENAMETOOLONG));
        return DOS_ERROR_PATH_NOT_FOUND;
    }
    slot->state = SLOT_FREE;
    slot->replace = replace;
    slot->committed = false;
    memcpy(slot->given, path, given_length + 1);
    StepOutcome step = host_image_resolve(index, path, slot->key, sizeof slot->key);
    if (step.error != DOS_OK) {
        return cannot("cannot create", path, step);
    }
    // A new image under the same name decides what a later delete removes.
    for (ImageSlot& earlier : slots) {
        if (&earlier != slot && earlier.state == SLOT_CLOSED && names_path(earlier, slot->given, slot->key)) {
            earlier.state = SLOT_FREE;
        }
    }
    step = host_image_check(index, replace);
    if (step.error == DOS_OK) {
        step = host_image_create_beside(index);
    }
    if (step.error != DOS_OK) {
        return cannot("cannot create", path, step);
    }
    slot->state = SLOT_OPEN;
    *slot_index = index;
    return DOS_OK;
}

uint16_t host_image_write(int index, const void* buffer, uint16_t count, uint16_t* done) {
    *done = 0;
    ImageSlot* slot = open_slot(index);
    if (slot == nullptr) {
        return DOS_ERROR_INVALID_HANDLE;
    }
    const StepOutcome step = host_image_write_beside(index, buffer, count, done);
    return step.error == DOS_OK ? DOS_OK : cannot("cannot write", slot->given, step);
}

uint16_t host_image_commit(int index) {
    ImageSlot* slot = open_slot(index);
    if (slot == nullptr) {
        return DOS_ERROR_INVALID_HANDLE;
    }
    const StepOutcome flushed = host_image_flush(index);
    if (flushed.error != DOS_OK) {
        return cannot("cannot write", slot->given, flushed);
    }
    if (slot->committed) {
        return DOS_OK;
    }
    const StepOutcome placed = host_image_move_into_place(index, slot->replace);
    if (placed.error != DOS_OK) {
        // A name taken meanwhile is the create's failure; anything else the write's.
        return cannot(placed.error == DOS_ERROR_FILE_EXISTS ? "cannot create" : "cannot write", slot->given, placed);
    }
    slot->committed = true;
    const StepOutcome made = host_image_make_placement_last(index);
    return made.error == DOS_OK ? DOS_OK : cannot("cannot write", slot->given, made);
}

uint16_t host_image_close(int index) {
    ImageSlot* slot = open_slot(index);
    if (slot == nullptr) {
        return DOS_ERROR_INVALID_HANDLE;
    }
    os_hold_stop();
    const uint16_t error = host_image_finish(index);
    slot->state = SLOT_CLOSED;
    os_release_stop();
    return error;
}

void host_files_abandon() {
    for (int i = 0; i < HOST_IMAGE_SLOTS; ++i) {
        host_image_abandon(i);
    }
}
