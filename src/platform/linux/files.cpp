// The DOS file calls on the host: one handle table for the images being
// written and host files opened for reading. Paths of a source drive
// ("A:\IO.SYS") and handles carrying SOURCE_HANDLE_FLAG belong to the
// source drive's FAT reader and are passed on to it; the source drive is
// only ever read.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/files.h"
#include "platform/linux/files.h"
#include "platform/linux/image_files.h"
#include "platform/linux/path_lookup.h"
#include "platform/hosted/source_files.h"

namespace {

constexpr FileHandle FIRST_HANDLE = 5;  // 0 to 4 are the standard devices of DOS
constexpr int HANDLE_COUNT = 16;

enum HandleKind : uint8_t {
    HANDLE_FREE,
    HANDLE_IMAGE,  // target: an image slot
    HANDLE_READ,   // target: a descriptor open for reading
};

struct HostHandle {
    HandleKind kind;
    int target;
};

HostHandle handles[HANDLE_COUNT];

HostHandle* handle_entry(FileHandle handle) {
    if (handle < FIRST_HANDLE || handle >= FIRST_HANDLE + HANDLE_COUNT) return nullptr;
    HostHandle* entry = &handles[handle - FIRST_HANDLE];
    return entry->kind == HANDLE_FREE ? nullptr : entry;
}

bool is_source_handle(FileHandle handle) { return (handle & SOURCE_HANDLE_FLAG) != 0; }

int free_entry() {
    for (int i = 0; i < HANDLE_COUNT; ++i) {
        if (handles[i].kind == HANDLE_FREE) return i;
    }
    return -1;
}

uint16_t create(const char* path, bool replace, FileHandle* handle) {
    if (host_is_source_path(path)) return DOS_ERROR_ACCESS_DENIED;  // only ever read
    const int entry = free_entry();
    if (entry < 0) return DOS_ERROR_TOO_MANY_OPEN;
    int slot = -1;
    const uint16_t error = host_image_create(path, replace, &slot);
    if (error != DOS_OK) return error;
    handles[entry] = HostHandle{HANDLE_IMAGE, slot};
    *handle = static_cast<FileHandle>(FIRST_HANDLE + entry);
    return DOS_OK;
}

uint16_t open_error(int error) {
    switch (error) {
    case ENOENT:
        return DOS_ERROR_FILE_NOT_FOUND;
    case ENOTDIR:
    case ENAMETOOLONG:
    case ELOOP:
        return DOS_ERROR_PATH_NOT_FOUND;
    case EMFILE:
    case ENFILE:
        return DOS_ERROR_TOO_MANY_OPEN;
    default:
        return DOS_ERROR_ACCESS_DENIED;
    }
}

}  // namespace

int host_handle_descriptor(uint16_t handle) {
    const HostHandle* entry = is_source_handle(handle) ? nullptr : handle_entry(handle);
    if (entry == nullptr) return -1;
    return entry->kind == HANDLE_IMAGE ? host_image_descriptor(entry->target) : entry->target;
}

uint16_t dos_set_attributes(const char* path, uint8_t attributes) {
    if (host_is_source_path(path)) return DOS_ERROR_ACCESS_DENIED;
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
    if (host_is_source_path(path)) {
        if (access != ACCESS_READ) return DOS_ERROR_ACCESS_DENIED;
        return host_source_open(path, handle);
    }
    if (access != ACCESS_READ) return DOS_ERROR_ACCESS_DENIED;  // images are made only by creation
    const int entry = free_entry();
    if (entry < 0) return DOS_ERROR_TOO_MANY_OPEN;
    char resolved[HOST_PATH_BYTES];
    if (!host_resolve_path(path, resolved, sizeof resolved)) return DOS_ERROR_PATH_NOT_FOUND;
    int fd;
    do {
        fd = open(resolved, O_RDONLY | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) return open_error(errno);
    struct stat status {};
    if (fstat(fd, &status) != 0 || S_ISDIR(status.st_mode)) {
        close(fd);
        return DOS_ERROR_ACCESS_DENIED;  // DOS opens no directory as a file
    }
    handles[entry] = HostHandle{HANDLE_READ, fd};
    *handle = static_cast<FileHandle>(FIRST_HANDLE + entry);
    return DOS_OK;
}

uint16_t dos_read(FileHandle handle, void* buffer, uint16_t count, uint16_t* done) {
    if (is_source_handle(handle)) return host_source_read(handle, buffer, count, done);
    *done = 0;
    const HostHandle* entry = handle_entry(handle);
    if (entry == nullptr) return DOS_ERROR_INVALID_HANDLE;
    if (entry->kind != HANDLE_READ) return DOS_ERROR_ACCESS_DENIED;  // images are write-only
    auto* bytes = static_cast<uint8_t*>(buffer);
    size_t got = 0;
    // DOS gives fewer bytes than asked only at the end of the file.
    while (got < count) {
        const ssize_t n = read(entry->target, bytes + got, count - got);
        if (n < 0) {
            if (errno == EINTR) continue;
            return DOS_ERROR_READ_FAULT;
        }
        if (n == 0) break;
        got += static_cast<size_t>(n);
    }
    *done = static_cast<uint16_t>(got);
    return DOS_OK;
}

uint16_t dos_write(FileHandle handle, const void* buffer, uint16_t count, uint16_t* done) {
    *done = 0;
    if (is_source_handle(handle)) return DOS_ERROR_ACCESS_DENIED;
    const HostHandle* entry = handle_entry(handle);
    if (entry == nullptr) return DOS_ERROR_INVALID_HANDLE;
    if (entry->kind != HANDLE_IMAGE) return DOS_ERROR_ACCESS_DENIED;
    if (count == 0) return DOS_OK;  // at the end of the file: changes nothing
    return host_image_write(entry->target, buffer, count, done);
}

uint16_t dos_commit(FileHandle handle) {
    if (is_source_handle(handle)) return DOS_OK;  // nothing written, nothing to flush
    const HostHandle* entry = handle_entry(handle);
    if (entry == nullptr) return DOS_ERROR_INVALID_HANDLE;
    if (entry->kind != HANDLE_IMAGE) return DOS_OK;
    return host_image_commit(entry->target);
}

uint16_t dos_close(FileHandle handle) {
    if (is_source_handle(handle)) return host_source_close(handle);
    HostHandle* entry = handle_entry(handle);
    if (entry == nullptr) return DOS_ERROR_INVALID_HANDLE;
    uint16_t error = DOS_OK;
    if (entry->kind == HANDLE_IMAGE) {
        error = host_image_close(entry->target);
    } else if (close(entry->target) != 0 && errno != EINTR) {
        error = DOS_ERROR_INVALID_HANDLE;
    }
    entry->kind = HANDLE_FREE;
    return error;
}

uint16_t dos_delete(const char* path) {
    if (host_is_source_path(path)) return DOS_ERROR_ACCESS_DENIED;
    return host_delete_file(path);
}
