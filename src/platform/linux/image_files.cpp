// Crash-safe image files, and the attribute and delete calls on host paths.
//
// The image goes to ".NAME.xxxxxxxxxxxx" in the image's own directory and is
// renamed to NAME once complete and flushed, so the image path holds either
// nothing new or the whole image, also after kill -9 or a power cut. Only a
// stale hidden temporary file can survive a kill -9; every other way out
// (close without commit, exit, SIGTERM, SIGHUP and the other stop signals)
// removes it.
#include "platform/linux/image_files.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <linux/capability.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/types.h>
#include <unistd.h>

#include <cerrno>
#include <climits>

#include "host/stop_signals.h"
#include "host/temporary_files.h"
#include "platform/files.h"
#include "platform/hosted/diagnosis.h"
#include "platform/hosted/source_files.h"
#include "platform/linux/disk.h"
#include "platform/linux/path_lookup.h"

namespace {

constexpr mode_t NEW_FILE_MODE = 0666;  // narrowed by the umask, like any new file
constexpr mode_t WRITE_BITS = S_IWUSR | S_IWGRP | S_IWOTH;
constexpr unsigned CAPABILITY_BITS = 32;  // per word of a capability set
// Inode flags under which no rename replaces a file, and no name is added
// to or taken from a directory.
constexpr unsigned UNCHANGEABLE_FLAGS = FS_IMMUTABLE_FL | FS_APPEND_FL;
// Writeback of the image is started every this many bytes, so that the disk
// works while the source is still being read and the closing fsync finds
// little left to do.
constexpr uint64_t WRITEBACK_STEP_BYTES = 4 * 1024 * 1024;

enum SlotState : uint8_t {
    SLOT_FREE,
    SLOT_OPEN,
    SLOT_CLOSED,  // its outcome is kept for a dos_delete of its path
};

struct ImageSlot {
    SlotState state;
    bool replace;
    bool committed;
    int fd;
    int dir_fd;
    bool dir_syncable;  // the directory could be opened for fsync
    uint64_t written;         // bytes in the temporary file
    uint64_t writeback_from;  // where the next started writeback begins
    // Read by the signal handler: set once temp_name and dir_fd are valid,
    // cleared once the temporary file is gone or renamed.
    volatile sig_atomic_t temp_live;
    dev_t device;  // of the committed image
    ino_t inode;
    char temp_name[HOST_TEMPORARY_NAME_BYTES];
    char given[HOST_PATH_BYTES];       // the path as the caller named it
    char final_path[HOST_PATH_BYTES];  // resolved
    size_t name_offset;                // where the final name starts in final_path
};

ImageSlot slots[HOST_IMAGE_SLOTS];
bool exit_hook_installed = false;

// For a failure to create a file or reach its directory.
uint16_t create_error(int error) {
    switch (error) {
    case ENOENT:
    case ENOTDIR:
    case ENAMETOOLONG:
    case ELOOP:
        return DOS_ERROR_PATH_NOT_FOUND;
    case EACCES:
    case EPERM:
    case EROFS:
    case EISDIR:
    case ENOSPC:  // no room for another directory entry
    case EDQUOT:
    case ETXTBSY:
        return DOS_ERROR_ACCESS_DENIED;
    case EMFILE:
    case ENFILE:
        return DOS_ERROR_TOO_MANY_OPEN;
    default:
        return DOS_ERROR_GENERAL_FAILURE;
    }
}

// For a failure on a file named by an existing path (attributes, delete).
uint16_t path_error(int error) {
    if (error == ENOENT) return DOS_ERROR_FILE_NOT_FOUND;
    return create_error(error);
}

void remove_temp(ImageSlot* slot) {
    if (slot->temp_live) {
        unlinkat(slot->dir_fd, slot->temp_name, 0);
        slot->temp_live = 0;
    }
}

void abandon_at_exit() { host_files_abandon(); }

ImageSlot* slot_at(int index) {
    if (index < 0 || index >= HOST_IMAGE_SLOTS || slots[index].state != SLOT_OPEN) return nullptr;
    return &slots[index];
}

int take_slot() {
    // A closed slot is kept for its dos_delete; it is reused only when no
    // slot was ever free.
    for (int i = 0; i < HOST_IMAGE_SLOTS; ++i) {
        if (slots[i].state == SLOT_FREE) return i;
    }
    for (int i = 0; i < HOST_IMAGE_SLOTS; ++i) {
        if (slots[i].state == SLOT_CLOSED) return i;
    }
    return -1;
}

// True when path, followed through its links, is the file or the block
// device of a source drive. Sources are only ever read, so no image may
// take the place of one, nor change its attributes. Every drive the
// environment names counts, not only the run's: the host learns of the
// image before it learns which drive is read, and each is a source.
bool names_a_source(const char* path) {
    struct stat target {};
    if (stat(path, &target) != 0) return false;
    for (uint8_t drive = 0; drive < DRIVE_COUNT; ++drive) {
        const char* source_path = host_source_drive_path(drive);
        struct stat source {};
        if (source_path == nullptr || stat(source_path, &source) != 0) continue;
        if (S_ISREG(target.st_mode) && S_ISREG(source.st_mode) && target.st_dev == source.st_dev &&
            target.st_ino == source.st_ino) {
            return true;
        }
        if (S_ISBLK(target.st_mode) && S_ISBLK(source.st_mode) && target.st_rdev == source.st_rdev) {
            return true;
        }
    }
    return false;
}

// With replace, an existing symbolic link to a regular file is written
// through: the new image replaces the file it points to and the link stays.
// Anything else that is not a regular file is refused, so that /R never
// renames over a directory or a device node.
uint16_t check_replace_target(ImageSlot* slot, const struct stat& link_status) {
    if (S_ISREG(link_status.st_mode)) return DOS_OK;
    errno = EPERM;  // for the diagnosis, as for any refusal below without a call's own errno
    if (!S_ISLNK(link_status.st_mode)) return DOS_ERROR_ACCESS_DENIED;
    struct stat target {};
    if (stat(slot->final_path, &target) != 0) {
        return errno == ENOENT ? DOS_OK : create_error(errno);  // dangling: the link itself is replaced
    }
    if (!S_ISREG(target.st_mode)) return (errno = EPERM), DOS_ERROR_ACCESS_DENIED;
    char* real = realpath(slot->final_path, nullptr);
    if (real == nullptr) return create_error(errno);
    const size_t length = strlen(real);
    if (length >= HOST_PATH_BYTES) {
        free(real);
        errno = ENAMETOOLONG;
        return DOS_ERROR_PATH_NOT_FOUND;
    }
    memcpy(slot->final_path, real, length + 1);
    free(real);
    return DOS_OK;
}

bool has_capability(unsigned capability) {
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct data[_LINUX_CAPABILITY_U32S_3]{};
    if (syscall(SYS_capget, &header, data) != 0) return false;
    return (data[capability / CAPABILITY_BITS].effective & (1u << (capability % CAPABILITY_BITS))) != 0;
}

// With replace, the commit renames over the file at the final name. In a
// sticky directory only the file's owner, the directory's owner or a user
// with CAP_FOWNER may do that: found out here, so that a replacement that
// cannot happen is refused at creation, before the source is read.
uint16_t check_replace_allowed(const ImageSlot* slot) {
    struct stat directory {};
    struct stat existing {};
    if (fstat(slot->dir_fd, &directory) != 0) return create_error(errno);
    if (fstatat(slot->dir_fd, slot->final_path + slot->name_offset, &existing, AT_SYMLINK_NOFOLLOW) != 0) {
        return DOS_OK;  // nothing there (any more): nothing to replace
    }
    if ((directory.st_mode & S_ISVTX) == 0) return DOS_OK;
    const uid_t user = geteuid();
    if (user == existing.st_uid || user == directory.st_uid || has_capability(CAP_FOWNER)) return DOS_OK;
    errno = EPERM;
    return DOS_ERROR_ACCESS_DENIED;
}

// True when the inode open on fd is immutable or append-only. A file system
// without inode flags, or a descriptor that cannot ask (O_PATH), says no.
bool unchangeable(int fd) {
    int flags = 0;  // the kernel passes an int, whatever the ioctl's type says
    return ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0 && (static_cast<unsigned>(flags) & UNCHANGEABLE_FLAGS) != 0;
}

// The commit renames the temporary file out of its name and under the
// image's. In an immutable or append-only directory that cannot happen (nor
// can the temporary file be removed again), and with replace no rename goes
// over an immutable or append-only file: found out here, before the source
// is read.
uint16_t check_inode_flags(const ImageSlot* slot) {
    errno = EPERM;
    if (unchangeable(slot->dir_fd)) return DOS_ERROR_ACCESS_DENIED;
    if (!slot->replace) return DOS_OK;
    const int fd = openat(slot->dir_fd, slot->final_path + slot->name_offset,
                          O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return DOS_OK;  // nothing there to replace, or nothing to learn
    const bool kept = unchangeable(fd);
    close(fd);
    errno = EPERM;
    return kept ? DOS_ERROR_ACCESS_DENIED : DOS_OK;
}

// Opens the directory that will hold the image; for fsync when it may be
// read, else only as an anchor for the *at calls.
uint16_t open_directory(ImageSlot* slot) {
    char* slash = strrchr(slot->final_path, '/');
    const char* directory = ".";
    char saved = '\0';
    if (slash != nullptr) {
        slot->name_offset = static_cast<size_t>(slash - slot->final_path) + 1;
        saved = slot->final_path[slot->name_offset];
        slot->final_path[slot->name_offset] = '\0';  // keeps "/" for the root
        directory = slot->final_path;
    } else {
        slot->name_offset = 0;
    }
    slot->dir_syncable = true;
    slot->dir_fd = open(directory, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (slot->dir_fd < 0 && errno == EACCES) {
        slot->dir_syncable = false;
        slot->dir_fd = open(directory, O_PATH | O_DIRECTORY | O_CLOEXEC);
    }
    const int error = errno;
    if (slash != nullptr) slot->final_path[slot->name_offset] = saved;
    errno = error;
    return slot->dir_fd < 0 ? create_error(error) : DOS_OK;
}

// Stop signals wait while a temporary file changes hands, so the handler
// never sees a file that exists but is not yet, or no longer, recorded.
uint16_t create_temp(ImageSlot* slot) {
    sigset_t previous;
    host_hold_stop_signals(&previous);
    const int fd = host_create_temporary(slot->dir_fd, slot->final_path + slot->name_offset, NEW_FILE_MODE,
                                         slot->temp_name);
    const int error = errno;
    if (fd >= 0) {
        slot->fd = fd;
        slot->temp_live = 1;
    }
    host_release_signals(&previous);
    errno = error;
    return fd >= 0 ? DOS_OK : create_error(error);
}

// Puts the temporary file under the final name. Without replace an
// existing name is never overwritten: renameat2 refuses atomically, and on
// file systems without it a hard link does the same.
int place_image(ImageSlot* slot) {
    const char* name = slot->final_path + slot->name_offset;
    if (slot->replace) {
        return renameat(slot->dir_fd, slot->temp_name, slot->dir_fd, name) == 0 ? 0 : errno;
    }
    if (renameat2(slot->dir_fd, slot->temp_name, slot->dir_fd, name, RENAME_NOREPLACE) == 0) return 0;
    if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP) return errno;
    if (linkat(slot->dir_fd, slot->temp_name, slot->dir_fd, name, 0) == 0) {
        unlinkat(slot->dir_fd, slot->temp_name, 0);
        return 0;
    }
    if (errno != EPERM && errno != ENOTSUP) return errno;
    // Neither: a file system without hard links (FAT). Check, then rename;
    // the window between the two is as small as it can be made.
    struct stat existing {};
    if (fstatat(slot->dir_fd, name, &existing, AT_SYMLINK_NOFOLLOW) == 0) return EEXIST;
    return renameat(slot->dir_fd, slot->temp_name, slot->dir_fd, name) == 0 ? 0 : errno;
}

// For a failure to flush or close the image. With delayed allocation a full
// disk or quota may show only here, after every write had succeeded.
uint16_t sync_error(int error) {
    // A file or directory that cannot be flushed (EINVAL) has nothing to lose.
    if (error == EINVAL || error == EROFS) return DOS_OK;
    if (error == ENOSPC || error == EDQUOT) return DOS_ERROR_DISK_FULL;
    return DOS_ERROR_WRITE_FAULT;
}

bool same_path(const ImageSlot& slot, const char* given, const char* resolved) {
    return strcmp(slot.given, given) == 0 || strcmp(slot.final_path, resolved) == 0;
}

// The line on standard error for an image that cannot be made.
uint16_t cannot_create(const char* path, uint16_t error, const char* reason) {
    diagnose_file("cannot create", path, reason);
    return error;
}

// The same for an image that cannot be written, flushed or put in place.
uint16_t cannot_write(const ImageSlot* slot, uint16_t error, int reason) {
    diagnose_file("cannot write", slot->given, strerror(reason));
    return error;
}

uint16_t unlink_file(const char* path) {
    struct stat status {};
    if (lstat(path, &status) == 0 && S_ISDIR(status.st_mode)) return DOS_ERROR_ACCESS_DENIED;
    return unlink(path) == 0 ? DOS_OK : path_error(errno);
}

}  // namespace

// An "X:\" path names a file of a source drive, which is only ever read.

uint16_t host_set_file_attributes(const char* path, uint8_t attributes) {
    if (host_is_source_path(path)) return DOS_ERROR_ACCESS_DENIED;
    char resolved[HOST_PATH_BYTES];
    if (!host_resolve_path(path, resolved, sizeof resolved)) return DOS_ERROR_PATH_NOT_FOUND;
    struct stat status {};
    if (stat(resolved, &status) != 0) return path_error(errno);
    if (!S_ISREG(status.st_mode) || names_a_source(resolved)) return DOS_ERROR_ACCESS_DENIED;
    const mode_t permissions = status.st_mode & 07777;
    const mode_t wanted = (attributes & ATTRIBUTE_READ_ONLY) != 0 ? permissions & ~WRITE_BITS
                                                                   : permissions | S_IWUSR;
    if (wanted == permissions) return DOS_OK;
    return chmod(resolved, wanted) == 0 ? DOS_OK : path_error(errno);
}

uint16_t host_delete_file(const char* path) {
    if (host_is_source_path(path)) return DOS_ERROR_ACCESS_DENIED;
    char resolved[HOST_PATH_BYTES];
    if (!host_resolve_path(path, resolved, sizeof resolved)) return DOS_ERROR_PATH_NOT_FOUND;
    for (ImageSlot& slot : slots) {
        if (slot.state == SLOT_FREE || !same_path(slot, path, resolved)) continue;
        if (slot.state == SLOT_CLOSED) slot.state = SLOT_FREE;
        if (slot.committed) {
            // Only the file this run put there, not one that took its place.
            struct stat status {};
            if (lstat(slot.final_path, &status) != 0) return path_error(errno);
            if (status.st_dev != slot.device || status.st_ino != slot.inode) {
                return DOS_ERROR_FILE_NOT_FOUND;
            }
            return unlink(slot.final_path) == 0 ? DOS_OK : path_error(errno);
        }
        if (slot.replace) {
            // The replace policy: a failed replacement leaves no image at
            // all, neither the old one nor the new.
            return unlink_file(slot.final_path);
        }
        // Without replace nothing of this run ever reached the path; a file
        // there belongs to someone else.
        return DOS_ERROR_FILE_NOT_FOUND;
    }
    return unlink_file(resolved);
}

uint16_t host_image_create(const char* path, bool replace, int* slot_index) {
    if (host_is_source_path(path)) return cannot_create(path, DOS_ERROR_ACCESS_DENIED, "it names a source drive's file");
    const int index = take_slot();
    if (index < 0) return cannot_create(path, DOS_ERROR_TOO_MANY_OPEN, strerror(EMFILE));
    ImageSlot* slot = &slots[index];
    const size_t given_length = strlen(path);
    if (given_length >= HOST_PATH_BYTES || given_length == 0) {
        return cannot_create(path, DOS_ERROR_PATH_NOT_FOUND, strerror(given_length == 0 ? ENOENT : ENAMETOOLONG));
    }
    slot->state = SLOT_FREE;
    slot->replace = replace;
    slot->committed = false;
    slot->temp_live = 0;
    slot->fd = -1;
    slot->dir_fd = -1;
    slot->written = 0;
    slot->writeback_from = 0;
    memcpy(slot->given, path, given_length + 1);
    if (!host_resolve_path(path, slot->final_path, sizeof slot->final_path)) {
        return cannot_create(path, DOS_ERROR_PATH_NOT_FOUND, strerror(ENAMETOOLONG));
    }
    // A new image under the same name decides what a later delete removes.
    for (ImageSlot& earlier : slots) {
        if (earlier.state == SLOT_CLOSED && same_path(earlier, slot->given, slot->final_path)) {
            earlier.state = SLOT_FREE;
        }
    }

    struct stat status {};
    if (lstat(slot->final_path, &status) == 0) {
        // A directory of that name is no image to overwrite: /R cannot help.
        if (S_ISDIR(status.st_mode)) return cannot_create(path, DOS_ERROR_ACCESS_DENIED, strerror(EISDIR));
        if (!replace) return cannot_create(path, DOS_ERROR_FILE_EXISTS, strerror(EEXIST));
        const uint16_t error = check_replace_target(slot, status);
        if (error != DOS_OK) return cannot_create(path, error, strerror(errno));
        if (names_a_source(slot->final_path)) {
            return cannot_create(path, DOS_ERROR_ACCESS_DENIED, "it is a source drive's file or device");
        }
    } else if (errno != ENOENT) {
        return cannot_create(path, create_error(errno), strerror(errno));
    }
    const size_t length = strlen(slot->final_path);
    if (slot->final_path[length - 1] == '/') return cannot_create(path, DOS_ERROR_PATH_NOT_FOUND, strerror(EISDIR));

    uint16_t error = open_directory(slot);
    if (error != DOS_OK) return cannot_create(path, error, strerror(errno));
    const char* name = slot->final_path + slot->name_offset;
    if (host_is_dot_name(name, strlen(name))) {
        close(slot->dir_fd);
        return cannot_create(path, DOS_ERROR_ACCESS_DENIED, strerror(EISDIR));
    }
    error = check_inode_flags(slot);
    if (error == DOS_OK && replace) error = check_replace_allowed(slot);
    if (error != DOS_OK) {
        const int reason = errno;
        close(slot->dir_fd);
        return cannot_create(path, error, strerror(reason));
    }
    error = create_temp(slot);
    if (error != DOS_OK) {
        const int reason = errno;
        close(slot->dir_fd);
        return cannot_create(path, error, strerror(reason));
    }
    if (!exit_hook_installed) {
        exit_hook_installed = atexit(abandon_at_exit) == 0;
    }
    slot->state = SLOT_OPEN;
    *slot_index = index;
    return DOS_OK;
}

uint16_t host_image_write(int index, const void* buffer, uint16_t count, uint16_t* done) {
    *done = 0;
    ImageSlot* slot = slot_at(index);
    if (slot == nullptr) return DOS_ERROR_INVALID_HANDLE;
    const auto* bytes = static_cast<const uint8_t*>(buffer);
    size_t written = 0;
    // One write(2) takes the whole piece unless the disk runs out; a short
    // write is followed by another to learn why, and a full disk then
    // answers ENOSPC, which the caller sees as fewer bytes written.
    while (written < count) {
        const ssize_t n = write(slot->fd, bytes + written, count - written);
        if (n < 0) {
            if (errno == EINTR) continue;
            if (errno == ENOSPC || errno == EDQUOT || errno == EFBIG) {
                cannot_write(slot, DOS_OK, errno);
                break;
            }
            return cannot_write(slot, errno == EBADF ? DOS_ERROR_ACCESS_DENIED : DOS_ERROR_WRITE_FAULT, errno);
        }
        if (n == 0) break;
        written += static_cast<size_t>(n);
    }
    *done = static_cast<uint16_t>(written);
    slot->written += written;
    if (slot->written - slot->writeback_from >= WRITEBACK_STEP_BYTES) {
        // Only a start: nothing waits here, and a failure is left to fsync.
        sync_file_range(slot->fd, static_cast<off_t>(slot->writeback_from),
                        static_cast<off_t>(slot->written - slot->writeback_from), SYNC_FILE_RANGE_WRITE);
        slot->writeback_from = slot->written;
    }
    return DOS_OK;
}

uint16_t host_image_commit(int index) {
    ImageSlot* slot = slot_at(index);
    if (slot == nullptr) return DOS_ERROR_INVALID_HANDLE;
    if (fsync(slot->fd) != 0) {
        const uint16_t error = sync_error(errno);
        if (error != DOS_OK) return cannot_write(slot, error, errno);
    }
    if (slot->committed) return DOS_OK;

    sigset_t previous;
    host_hold_stop_signals(&previous);
    const int error = place_image(slot);
    if (error == 0) {
        slot->temp_live = 0;
        slot->committed = true;
    }
    host_release_signals(&previous);
    if (error == EEXIST || error == ENOTEMPTY) return cannot_create(slot->given, DOS_ERROR_FILE_EXISTS, strerror(EEXIST));
    if (error == EISDIR) return cannot_create(slot->given, DOS_ERROR_ACCESS_DENIED, strerror(error));
    if (error != 0) return cannot_write(slot, DOS_ERROR_WRITE_FAULT, error);

    struct stat status {};
    if (fstat(slot->fd, &status) == 0) {
        slot->device = status.st_dev;
        slot->inode = status.st_ino;
    }
    // The rename itself must survive a power cut too.
    if (slot->dir_syncable && fsync(slot->dir_fd) != 0) {
        const uint16_t error = sync_error(errno);
        return error == DOS_OK ? DOS_OK : cannot_write(slot, error, errno);
    }
    return DOS_OK;
}

uint16_t host_image_close(int index) {
    ImageSlot* slot = slot_at(index);
    if (slot == nullptr) return DOS_ERROR_INVALID_HANDLE;
    // Not retried on EINTR: Linux releases the descriptor either way.
    const bool closed = close(slot->fd) == 0 || errno == EINTR;
    const int close_errno = errno;
    slot->fd = -1;
    sigset_t previous;
    host_hold_stop_signals(&previous);
    remove_temp(slot);
    host_release_signals(&previous);
    close(slot->dir_fd);
    slot->dir_fd = -1;
    slot->state = SLOT_CLOSED;
    if (closed) return DOS_OK;
    cannot_write(slot, DOS_OK, close_errno);
    return close_errno == ENOSPC || close_errno == EDQUOT ? DOS_ERROR_DISK_FULL : DOS_ERROR_WRITE_FAULT;
}

int host_image_descriptor(int index) {
    const ImageSlot* slot = slot_at(index);
    return slot == nullptr ? -1 : slot->fd;
}

void host_files_abandon() {
    // Async-signal-safe: unlinkat on names kept in static memory.
    for (ImageSlot& slot : slots) {
        if (slot.temp_live) {
            unlinkat(slot.dir_fd, slot.temp_name, 0);
            slot.temp_live = 0;
        }
    }
}
