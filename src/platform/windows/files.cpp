// The DOS file calls on Windows: one handle table for the images being
// written; paths of a source drive ("A:\IO.SYS") opened for reading and
// handles carrying SOURCE_HANDLE_FLAG belong to the source drive. Drive
// letters in an image path are ordinary Windows paths ("C:\BOOT\BOOT.QVT"):
// the core only ever opens source files, and only ever creates images.
#include "platform/files.h"

#include "platform/hosted/source_files.h"
#include "platform/windows/image_files.h"

namespace {

constexpr FileHandle FIRST_HANDLE = 5;  // 0 to 4 are the standard devices of DOS

struct ImageHandle {
    bool open;
    int slot;
};

ImageHandle handles[HOST_IMAGE_SLOTS];

ImageHandle* handle_entry(FileHandle handle) {
    if (handle < FIRST_HANDLE || handle >= FIRST_HANDLE + HOST_IMAGE_SLOTS) {
        return nullptr;
    }
    ImageHandle* entry = &handles[handle - FIRST_HANDLE];
    return entry->open ? entry : nullptr;
}

bool is_source_handle(FileHandle handle) { return (handle & SOURCE_HANDLE_FLAG) != 0; }

uint16_t create(const char* path, bool replace, FileHandle* handle) {
    for (int i = 0; i < HOST_IMAGE_SLOTS; ++i) {
        if (handles[i].open) {
            continue;
        }
        int slot = -1;
        const uint16_t error = host_image_create(path, replace, &slot);
        if (error != DOS_OK) {
            return error;
        }
        handles[i] = ImageHandle{true, slot};
        *handle = static_cast<FileHandle>(FIRST_HANDLE + i);
        return DOS_OK;
    }
    return DOS_ERROR_TOO_MANY_OPEN;
}

}  // namespace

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
        return DOS_ERROR_ACCESS_DENIED;  // sources are only ever read
    }
    return host_source_open(path, handle);
}

uint16_t dos_read(FileHandle handle, void* buffer, uint16_t count, uint16_t* done) {
    if (is_source_handle(handle)) {
        return host_source_read(handle, buffer, count, done);
    }
    *done = 0;
    return handle_entry(handle) == nullptr ? DOS_ERROR_INVALID_HANDLE : DOS_ERROR_ACCESS_DENIED;
}

uint16_t dos_write(FileHandle handle, const void* buffer, uint16_t count, uint16_t* done) {
    *done = 0;
    if (is_source_handle(handle)) {
        return DOS_ERROR_ACCESS_DENIED;
    }
    const ImageHandle* entry = handle_entry(handle);
    if (entry == nullptr) {
        return DOS_ERROR_INVALID_HANDLE;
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
    const ImageHandle* entry = handle_entry(handle);
    return entry == nullptr ? DOS_ERROR_INVALID_HANDLE : host_image_commit(entry->slot);
}

uint16_t dos_close(FileHandle handle) {
    if (is_source_handle(handle)) {
        return host_source_close(handle);
    }
    ImageHandle* entry = handle_entry(handle);
    if (entry == nullptr) {
        return DOS_ERROR_INVALID_HANDLE;
    }
    entry->open = false;
    return host_image_close(entry->slot);
}

uint16_t dos_delete(const char* path) { return host_delete_file(path); }
