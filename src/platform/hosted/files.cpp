// The DOS file calls on a host, by handle, over one table of open files:
// each is a file of a source drive (source_files.cpp), only ever read, or an
// image being written (image_files.h), in one of its slots. Host files are
// never opened for reading: every path the run opens names a source drive's
// file. Which paths may become images is each host's image_files.cpp's.
#include "platform/hosted/host_files.h"

#include "platform/hosted/image_file_steps.h"
#include "platform/hosted/image_files.h"
#include "platform/hosted/source_files.h"

namespace {

enum HandleKind : uint8_t {
    HANDLE_FREE,
    HANDLE_SOURCE,
    HANDLE_IMAGE,
};

struct OpenFile {
    HandleKind kind;
    int image_slot;     // HANDLE_IMAGE
    SourceFile source;  // HANDLE_SOURCE
};

OpenFile open_files[HOST_HANDLE_COUNT];

OpenFile* file_of(FileHandle handle) {
    if (handle < FIRST_HANDLE || handle >= FIRST_HANDLE + HOST_HANDLE_COUNT) {
        return nullptr;
    }
    OpenFile* file = &open_files[handle - FIRST_HANDLE];
    return file->kind == HANDLE_FREE ? nullptr : file;
}

// A free entry and its handle; nullptr when every one is taken.
OpenFile* free_entry(FileHandle* handle) {
    for (uint16_t i = 0; i < HOST_HANDLE_COUNT; ++i) {
        if (open_files[i].kind == HANDLE_FREE) {
            *handle = static_cast<FileHandle>(FIRST_HANDLE + i);
            return &open_files[i];
        }
    }
    return nullptr;
}

uint16_t create(const char* path, bool replace, FileHandle* handle) {
    FileHandle taken = 0;
    OpenFile* file = free_entry(&taken);
    if (file == nullptr) {
        return DOS_ERROR_TOO_MANY_OPEN;
    }
    const uint16_t error = host_image_create(path, replace, &file->image_slot);
    if (error != DOS_OK) {
        return error;
    }
    file->kind = HANDLE_IMAGE;
    *handle = taken;
    return DOS_OK;
}

}  // namespace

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
    if (!host_is_source_path(path)) {
        return DOS_ERROR_PATH_NOT_FOUND;  // no host file is ever read
    }
    FileHandle taken = 0;
    OpenFile* file = free_entry(&taken);
    if (file == nullptr) {
        return DOS_ERROR_TOO_MANY_OPEN;
    }
    const uint16_t error = host_source_open(path, &file->source);
    if (error == DOS_OK) {
        file->kind = HANDLE_SOURCE;
        *handle = taken;
    }
    return error;
}

uint16_t dos_read(FileHandle handle, void* buffer, uint16_t count, uint16_t* done) {
    *done = 0;
    OpenFile* file = file_of(handle);
    if (file == nullptr) {
        return DOS_ERROR_INVALID_HANDLE;
    }
    if (file->kind == HANDLE_IMAGE) {
        return DOS_ERROR_ACCESS_DENIED;  // images are write-only
    }
    return host_source_read(&file->source, buffer, count, done);
}

uint16_t dos_write(FileHandle handle, const void* buffer, uint16_t count, uint16_t* done) {
    *done = 0;
    const OpenFile* file = file_of(handle);
    if (file == nullptr) {
        return DOS_ERROR_INVALID_HANDLE;
    }
    if (file->kind == HANDLE_SOURCE) {
        return DOS_ERROR_ACCESS_DENIED;
    }
    if (count == 0) {
        return DOS_OK;  // at the end of the file: changes nothing
    }
    return host_image_write(file->image_slot, buffer, count, done);
}

uint16_t dos_commit(FileHandle handle) {
    const OpenFile* file = file_of(handle);
    if (file == nullptr) {
        return DOS_ERROR_INVALID_HANDLE;
    }
    // A source has nothing written, nothing to flush.
    return file->kind == HANDLE_SOURCE ? DOS_OK : host_image_commit(file->image_slot);
}

uint16_t dos_close(FileHandle handle) {
    OpenFile* file = file_of(handle);
    if (file == nullptr) {
        return DOS_ERROR_INVALID_HANDLE;
    }
    const HandleKind kind = file->kind;
    file->kind = HANDLE_FREE;
    return kind == HANDLE_SOURCE ? host_source_close(&file->source) : host_image_close(file->image_slot);
}

uint16_t dos_delete(const char* path) { return host_delete_file(path); }
