// The DOS file calls on a host, by handle: files of a source drive
// (SOURCE_HANDLE_FLAG, source_files.cpp), only ever read; the images being
// written, one handle per image slot; and the host's own files opened for
// reading. Which paths may become images is each host's image_files.cpp's.
#include "platform/hosted/host_files.h"

#include "platform/hosted/image_file_steps.h"
#include "platform/hosted/failure_line.h"
#include "platform/hosted/source_files.h"

namespace {

struct ImageHandle {
    bool open;
    int slot;
};

ImageHandle images[HOST_IMAGE_SLOTS];

ImageHandle* image_of(FileHandle handle) {
    if (handle < FIRST_HANDLE || handle >= FIRST_HOST_FILE_HANDLE) {
        return nullptr;
    }
    ImageHandle* entry = &images[handle - FIRST_HANDLE];
    return entry->open ? entry : nullptr;
}

bool is_source_handle(FileHandle handle) { return (handle & SOURCE_HANDLE_FLAG) != 0; }

uint16_t create(const char* path, bool replace, FileHandle* handle) {
    for (int i = 0; i < HOST_IMAGE_SLOTS; ++i) {
        if (images[i].open) {
            continue;
        }
        int slot = -1;
        diagnosis_image(path);
        const uint16_t error = host_image_create(path, replace, &slot);
        if (error != DOS_OK) {
            return error;
        }
        images[i] = ImageHandle{true, slot};
        *handle = static_cast<FileHandle>(FIRST_HANDLE + i);
        return DOS_OK;
    }
    return DOS_ERROR_TOO_MANY_OPEN;
}

}  // namespace

int host_image_handle_slot(FileHandle handle) {
    const ImageHandle* entry = is_source_handle(handle) ? nullptr : image_of(handle);
    return entry == nullptr ? -1 : entry->slot;
}

void dos_note_source_drive(uint8_t drive) { host_image_source_drive(drive); }

uint16_t dos_get_attributes(const char* path, uint8_t* attributes) {
    // Asked of host paths only (QVTFILES), which on Windows begin as a
    // source file's do ("C:\\TFTP").
    *attributes = 0;
    return host_get_file_attributes(path, attributes);
}

uint16_t dos_set_attributes(const char* path, uint8_t attributes) {
    return host_set_file_attributes(path, attributes);
}

uint16_t dos_create(const char* path, uint8_t attributes, FileHandle* handle) {
    (void)attributes;  // every image is a plain writable file (archive)
    return create(path, true, handle);
}

uint16_t dos_create_new(const char* path, uint8_t attributes, FileHandle* handle) {
    (void)attributes;
    return create(path, false, handle);
}

uint16_t dos_open(const char* path, uint8_t access, FileHandle* handle) {
    if (access != ACCESS_READ) {
        return DOS_ERROR_ACCESS_DENIED;  // images are made only by creation, sources only read
    }
    return host_is_source_path(path) ? host_source_open(path, handle) : host_file_open(path, handle);
}

uint16_t dos_read(FileHandle handle, void* buffer, uint16_t count, uint16_t* done) {
    if (is_source_handle(handle)) {
        return host_source_read(handle, buffer, count, done);
    }
    *done = 0;
    if (image_of(handle) != nullptr) {
        return DOS_ERROR_ACCESS_DENIED;  // images are write-only
    }
    return host_file_read(handle, buffer, count, done);
}

uint16_t dos_write(FileHandle handle, const void* buffer, uint16_t count, uint16_t* done) {
    *done = 0;
    if (is_source_handle(handle)) {
        return DOS_ERROR_ACCESS_DENIED;
    }
    const ImageHandle* entry = image_of(handle);
    if (entry == nullptr) {
        return host_file_is_open(handle) ? DOS_ERROR_ACCESS_DENIED : DOS_ERROR_INVALID_HANDLE;
    }
    if (count == 0) {
        return DOS_OK;  // at the end of the file: changes nothing
    }
    return host_image_write(entry->slot, buffer, count, done);
}

uint16_t dos_commit(FileHandle handle) {
    if (is_source_handle(handle)) {
        return DOS_OK;  // nothing written, nothing to flush
    }
    const ImageHandle* entry = image_of(handle);
    if (entry == nullptr) {
        return host_file_is_open(handle) ? DOS_OK : DOS_ERROR_INVALID_HANDLE;
    }
    return host_image_commit(entry->slot);
}

uint16_t dos_close(FileHandle handle) {
    if (is_source_handle(handle)) {
        return host_source_close(handle);
    }
    ImageHandle* entry = image_of(handle);
    if (entry == nullptr) {
        return host_file_close(handle);
    }
    entry->open = false;
    return host_image_close(entry->slot);
}

uint16_t dos_delete(const char* path) { return host_delete_file(path); }
