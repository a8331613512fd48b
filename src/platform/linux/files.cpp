// The host files the Linux host opens for reading, on paths that name no
// source drive's file (hosted/files.cpp routes the DOS file calls), in
// handles after the images'.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/hosted/host_files.h"
#include "platform/linux/files.h"
#include "platform/linux/image_files.h"
#include "platform/linux/path_lookup.h"

namespace {

constexpr int HOST_FILE_COUNT = 16;

int descriptors[HOST_FILE_COUNT];
bool used[HOST_FILE_COUNT];

int entry_of(FileHandle handle) {
    if (handle < FIRST_HOST_FILE_HANDLE || handle >= FIRST_HOST_FILE_HANDLE + HOST_FILE_COUNT) return -1;
    const int entry = handle - FIRST_HOST_FILE_HANDLE;
    return used[entry] ? entry : -1;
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
    const int slot = host_image_handle_slot(handle);
    if (slot >= 0) return host_image_descriptor(slot);
    const int entry = entry_of(handle);
    return entry < 0 ? -1 : descriptors[entry];
}

uint16_t host_file_open(const char* path, FileHandle* handle) {
    int entry = 0;
    while (entry < HOST_FILE_COUNT && used[entry]) ++entry;
    if (entry == HOST_FILE_COUNT) return DOS_ERROR_TOO_MANY_OPEN;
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
    used[entry] = true;
    descriptors[entry] = fd;
    *handle = static_cast<FileHandle>(FIRST_HOST_FILE_HANDLE + entry);
    return DOS_OK;
}

uint16_t host_get_file_attributes(const char* path, uint8_t* attributes) {
    char resolved[HOST_PATH_BYTES];
    if (!host_resolve_path(path, resolved, sizeof resolved)) return DOS_ERROR_PATH_NOT_FOUND;
    struct stat status {};
    if (stat(resolved, &status) != 0) return open_error(errno);
    *attributes = S_ISDIR(status.st_mode) ? ATTRIBUTE_DIRECTORY : ATTRIBUTE_ARCHIVE;
    return DOS_OK;
}

bool host_file_is_open(FileHandle handle) { return entry_of(handle) >= 0; }

uint16_t host_file_read(FileHandle handle, void* buffer, uint16_t count, uint16_t* done) {
    *done = 0;
    const int entry = entry_of(handle);
    if (entry < 0) return DOS_ERROR_INVALID_HANDLE;
    auto* bytes = static_cast<uint8_t*>(buffer);
    size_t got = 0;
    // DOS gives fewer bytes than asked only at the end of the file.
    while (got < count) {
        const ssize_t n = read(descriptors[entry], bytes + got, count - got);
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

uint16_t host_file_close(FileHandle handle) {
    const int entry = entry_of(handle);
    if (entry < 0) return DOS_ERROR_INVALID_HANDLE;
    used[entry] = false;
    if (close(descriptors[entry]) != 0 && errno != EINTR) return DOS_ERROR_INVALID_HANDLE;
    return DOS_OK;
}
