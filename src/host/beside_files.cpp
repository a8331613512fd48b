/*
 * Takes one BesideFile from opening its directory to closing it, in the order open, create, place,
 * sync, close. The steps share the directory descriptor, the temporary name and the live flag. A
 * successful create sets live and a successful place clears it, so remove acts only on a file that
 * was never given its name.
 */
#include "host/beside_files.h"

#include <fcntl.h>
#include <limits.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "host/stop_lock.h"

namespace {

// The renames and links of the placement, without the stop lock.
int place(const BesideFile* file, int directory_fd, const char* name, bool replace) {
    if (replace) {
        return renameat(file->directory_fd, file->temporary_name, directory_fd, name) == 0 ? 0 : errno;
    }
    if (renameat2(file->directory_fd, file->temporary_name, directory_fd, name, RENAME_NOREPLACE) == 0) {
        return 0;
    }
    // These three mean the kernel or file system lacks the flag; any other error, EEXIST among
    // them, is final.
    if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP) {
        return errno;
    }
    // No such rename here: a hard link refuses an existing name the same way.
    if (linkat(file->directory_fd, file->temporary_name, directory_fd, name, 0) == 0) {
        // Both names now lead to the same file, so dropping the temporary one loses no data.
        unlinkat(file->directory_fd, file->temporary_name, 0);
        return 0;
    }
    if (errno != EPERM && errno != ENOTSUP) {
        return errno;
    }
    // Neither: a file system without hard links. Check, then rename; the
    // window between the two is as small as it can be made.
    struct stat existing {};
    // Not following links makes a dangling symbolic link count as a taken name too.
    if (fstatat(directory_fd, name, &existing, AT_SYMLINK_NOFOLLOW) == 0) {
        return EEXIST;
    }
    return renameat(file->directory_fd, file->temporary_name, directory_fd, name) == 0 ? 0 : errno;
}

}  // namespace

// For "a/b.img" the directory is "a" and *name_at is 2; for "b.img" they are "." and 0.
bool os_beside_open_directory(BesideFile* file, const char* path, size_t* name_at) {
    file->live = 0;
    file->directory_fd = -1;
    const char* slash = strrchr(path, '/');
    char directory[PATH_MAX] = ".";
    if (slash != nullptr) {
        // "/NAME" keeps "/" for the root.
        const size_t length = slash == path ? 1 : static_cast<size_t>(slash - path);
        if (length >= sizeof directory) {
            errno = ENAMETOOLONG;
            return false;
        }
        memcpy(directory, path, length);
        directory[length] = '\0';
    }
    *name_at = slash == nullptr ? 0 : static_cast<size_t>(slash - path) + 1;
    file->directory_syncable = true;
    file->directory_fd = open(directory, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    // A directory may allow search but not reading. O_PATH still serves the *at calls, but fsync
    // refuses such a descriptor, hence the cleared flag.
    if (file->directory_fd < 0 && errno == EACCES) {
        file->directory_syncable = false;
        file->directory_fd = open(directory, O_PATH | O_DIRECTORY | O_CLOEXEC);
    }
    return file->directory_fd >= 0;
}

int os_beside_create(BesideFile* file, const char* name, mode_t mode) {
    os_hold_stop();
    const int fd = os_create_temporary(file->directory_fd, name, mode, file->temporary_name);
    // Saved because releasing the lock may change errno, which the caller reads when fd is -1.
    const int error = errno;
    file->live = fd >= 0;
    os_release_stop();
    errno = error;
    return fd;
}

int os_beside_place(BesideFile* file, int directory_fd, const char* name, bool replace) {
    os_hold_stop();
    const int error = place(file, directory_fd, name, replace);
    // After a failure live stays set, so os_beside_remove still deletes the temporary file.
    if (error == 0) {
        file->live = 0;
    }
    os_release_stop();
    return error;
}

void os_beside_remove(BesideFile* file) {
    if (file->live) {
        unlinkat(file->directory_fd, file->temporary_name, 0);
        file->live = 0;
    }
}

int os_beside_sync_directory(const BesideFile* file) {
    if (!file->directory_syncable || fsync(file->directory_fd) == 0) {
        return 0;
    }
    return errno;
}

void os_beside_close_directory(BesideFile* file) {
    if (file->directory_fd >= 0) {
        close(file->directory_fd);
    }
    file->directory_fd = -1;
}
