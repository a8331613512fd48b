// Linux's steps of the image slot protocol (hosted/image_file_steps.h), and
// the attribute and delete calls on host paths.
//
// The image goes to ".NAME.xxxxxxxxxxxx" in the image's own directory and is
// renamed to NAME once complete and flushed (host/beside_files.h), so the
// image path holds either nothing new or the whole image, also after kill -9
// or a power cut. Only a stale hidden temporary file can survive a kill -9;
// every other way out (close without commit, exit, SIGTERM, SIGHUP and the
// other stop signals) removes it.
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

#include "host/beside_files.h"
#include "host/file_writer.h"
#include "platform/files.h"
#include "platform/hosted/failure_line.h"
#include "platform/hosted/image_file_steps.h"
#include "platform/hosted/source_files.h"
#include "platform/linux/source_drives.h"
#include "platform/linux/path_lookup.h"

namespace {

constexpr mode_t NEW_FILE_MODE = 0666;  // narrowed by the umask, like any new file
constexpr mode_t WRITE_BITS = S_IWUSR | S_IWGRP | S_IWOTH;
constexpr unsigned CAPABILITY_BITS = 32;  // per word of a capability set
// Inode flags under which no rename replaces a file, and no name is added
// to or taken from a directory.
constexpr unsigned UNCHANGEABLE_FLAGS = FS_IMMUTABLE_FL | FS_APPEND_FL;

// What Linux keeps of each image slot.
struct LinuxImage {
    int fd;  // the temporary file, open for writing; -1 for none
    BesideFile beside;
    FileWriter writer;
    dev_t device;  // of the committed image
    ino_t inode;
    char final_path[HOST_PATH_BYTES];  // resolved
    size_t name_offset;                // where the final name starts in final_path
};

LinuxImage images[HOST_IMAGE_SLOTS];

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

// A creation step's failure, errno `error` of the call that failed.
StepOutcome cannot_create(int error) { return StepOutcome{create_error(error), host_errno_reason(error)}; }
// A step's failure with its own status, for errno `error`.
StepOutcome failed(uint16_t status, int error) { return StepOutcome{status, host_errno_reason(error)}; }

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
StepOutcome check_replace_target(LinuxImage* image, const struct stat& link_status) {
    if (S_ISREG(link_status.st_mode)) return STEP_DONE;
    if (!S_ISLNK(link_status.st_mode)) return step_refused("it is no regular file");
    struct stat target {};
    if (stat(image->final_path, &target) != 0) {
        return errno == ENOENT ? STEP_DONE : cannot_create(errno);  // dangling: the link itself is replaced
    }
    if (!S_ISREG(target.st_mode)) return step_refused("it is no regular file");
    char* real = realpath(image->final_path, nullptr);
    if (real == nullptr) return cannot_create(errno);
    const size_t length = strlen(real);
    if (length >= HOST_PATH_BYTES) {
        free(real);
        return cannot_create(ENAMETOOLONG);
    }
    memcpy(image->final_path, real, length + 1);
    free(real);
    return STEP_DONE;
}

bool has_capability(unsigned capability) {
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct data[_LINUX_CAPABILITY_U32S_3]{};
    if (syscall(SYS_capget, &header, data) != 0) return false;
    return (data[capability / CAPABILITY_BITS].effective & (1u << (capability % CAPABILITY_BITS))) != 0;
}

const char* name_of(const LinuxImage* image) { return image->final_path + image->name_offset; }

// With replace, the commit renames over the file at the final name. In a
// sticky directory only the file's owner, the directory's owner or a user
// with CAP_FOWNER may do that: found out here, so that a replacement that
// cannot happen is refused at creation, before the source is read.
StepOutcome check_replace_allowed(const LinuxImage* image) {
    struct stat directory {};
    struct stat existing {};
    if (fstat(image->beside.directory_fd, &directory) != 0) return cannot_create(errno);
    if (fstatat(image->beside.directory_fd, name_of(image), &existing, AT_SYMLINK_NOFOLLOW) != 0) {
        return STEP_DONE;  // nothing there (any more): nothing to replace
    }
    if ((directory.st_mode & S_ISVTX) == 0) return STEP_DONE;
    const uid_t user = geteuid();
    if (user == existing.st_uid || user == directory.st_uid || has_capability(CAP_FOWNER)) return STEP_DONE;
    return cannot_create(EPERM);  // the sticky directory's rule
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
StepOutcome check_inode_flags(const LinuxImage* image, bool replace) {
    if (unchangeable(image->beside.directory_fd)) return step_refused("its directory is immutable or append-only");
    if (!replace) return STEP_DONE;
    const int fd = openat(image->beside.directory_fd, name_of(image), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return STEP_DONE;  // nothing there to replace, or nothing to learn
    const bool kept = unchangeable(fd);
    close(fd);
    return kept ? step_refused("the file there is immutable or append-only") : STEP_DONE;
}

// For a failure to flush or close the image. With delayed allocation a full
// disk or quota may show only here, after every write had succeeded.
StepOutcome sync_failure(int error) {
    // A file or directory that cannot be flushed (EINVAL) has nothing to lose.
    if (error == EINVAL || error == EROFS) return STEP_DONE;
    return failed(error == ENOSPC || error == EDQUOT ? DOS_ERROR_DISK_FULL : DOS_ERROR_WRITE_FAULT, error);
}

// For a failure of the file writer: a full disk, quota or size limit is a
// full disk.
StepOutcome writer_failure(int error) {
    return failed(error == ENOSPC || error == EDQUOT || error == EFBIG ? DOS_ERROR_DISK_FULL : DOS_ERROR_WRITE_FAULT,
                  error);
}

uint16_t unlink_file(const char* path) {
    struct stat status {};
    if (lstat(path, &status) == 0 && S_ISDIR(status.st_mode)) return DOS_ERROR_ACCESS_DENIED;
    return unlink(path) == 0 ? DOS_OK : path_error(errno);
}

}  // namespace

// Every mapped drive is a source here, whichever the run reads: each is
// refused as an image's place without being told.
void host_image_source_drive(uint8_t drive) { (void)drive; }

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

bool host_path_key(const char* path, char* key, size_t size) { return host_resolve_path(path, key, size); }

uint16_t host_delete_other_file(const char* path) {
    if (host_is_source_path(path)) return DOS_ERROR_ACCESS_DENIED;
    char resolved[HOST_PATH_BYTES];
    if (!host_resolve_path(path, resolved, sizeof resolved)) return DOS_ERROR_PATH_NOT_FOUND;
    return unlink_file(resolved);
}

StepOutcome host_image_resolve(int slot, const char* path, char* key, size_t size) {
    if (host_is_source_path(path)) return step_refused("it names a source drive's file");
    LinuxImage* image = &images[slot];
    image->fd = -1;
    image->beside.directory_fd = -1;
    image->beside.live = 0;
    if (!host_resolve_path(path, image->final_path, sizeof image->final_path)) {
        return cannot_create(ENAMETOOLONG);
    }
    const size_t length = strlen(image->final_path);
    if (length >= size) return cannot_create(ENAMETOOLONG);
    memcpy(key, image->final_path, length + 1);
    return STEP_DONE;
}

StepOutcome host_image_check(int slot, bool replace) {
    LinuxImage* image = &images[slot];
    struct stat status {};
    if (lstat(image->final_path, &status) == 0) {
        // A directory of that name is no image to overwrite: /R cannot help.
        if (S_ISDIR(status.st_mode)) return failed(DOS_ERROR_ACCESS_DENIED, EISDIR);
        if (!replace) return failed(DOS_ERROR_FILE_EXISTS, EEXIST);
        const StepOutcome target = check_replace_target(image, status);
        if (target.error != DOS_OK) return target;
        if (names_a_source(image->final_path)) return step_refused("it is a source drive's file or device");
    } else if (errno != ENOENT) {
        return cannot_create(errno);
    }
    const size_t length = strlen(image->final_path);
    // A directory that is there has been given BOOT.QVT inside it: this one is missing.
    if (image->final_path[length - 1] == '/') return failed(DOS_ERROR_PATH_NOT_FOUND, ENOENT);

    if (!os_beside_open_directory(&image->beside, image->final_path, &image->name_offset)) {
        return cannot_create(errno);
    }
    StepOutcome step = STEP_DONE;
    const char* name = name_of(image);
    if (host_is_dot_name(name, strlen(name))) step = failed(DOS_ERROR_ACCESS_DENIED, EISDIR);
    if (step.error == DOS_OK) step = check_inode_flags(image, replace);
    if (step.error == DOS_OK && replace) step = check_replace_allowed(image);
    if (step.error != DOS_OK) os_beside_close_directory(&image->beside);
    return step;
}

StepOutcome host_image_create_beside(int slot) {
    LinuxImage* image = &images[slot];
    image->fd = os_beside_create(&image->beside, name_of(image), NEW_FILE_MODE);
    if (image->fd < 0) {
        const StepOutcome step = cannot_create(errno);
        os_beside_close_directory(&image->beside);
        return step;
    }
    os_writer_start(&image->writer, image->fd);
    return STEP_DONE;
}

StepOutcome host_image_write_beside(int slot, const void* buffer, uint16_t count, uint16_t* done) {
    LinuxImage* image = &images[slot];
    if (os_writer_write(&image->writer, buffer, count)) {
        *done = count;
        return STEP_DONE;
    }
    // A full disk, quota or size limit is fewer bytes written; the bytes of
    // a failed request count as not written.
    const int error = errno;
    if (error == ENOSPC || error == EDQUOT || error == EFBIG) return STEP_DONE;
    return failed(error == EBADF ? DOS_ERROR_ACCESS_DENIED : DOS_ERROR_WRITE_FAULT, error);
}

StepOutcome host_image_flush(int slot) {
    LinuxImage* image = &images[slot];
    if (!os_writer_finish(&image->writer)) return writer_failure(errno);
    return fsync(image->fd) == 0 ? STEP_DONE : sync_failure(errno);
}

StepOutcome host_image_move_into_place(int slot, bool replace) {
    LinuxImage* image = &images[slot];
    const int error = os_beside_place(&image->beside, image->beside.directory_fd, name_of(image), replace);
    if (error == 0) return STEP_DONE;
    if (error == EEXIST || error == ENOTEMPTY) return failed(DOS_ERROR_FILE_EXISTS, EEXIST);
    return failed(error == EISDIR ? DOS_ERROR_ACCESS_DENIED : DOS_ERROR_WRITE_FAULT, error);
}

StepOutcome host_image_make_placement_last(int slot) {
    LinuxImage* image = &images[slot];
    struct stat status {};
    if (fstat(image->fd, &status) == 0) {
        image->device = status.st_dev;
        image->inode = status.st_ino;
    }
    // The rename itself must survive a power cut too.
    const int error = os_beside_sync_directory(&image->beside);
    return error == 0 ? STEP_DONE : sync_failure(error);
}

uint16_t host_image_finish(int slot) {
    LinuxImage* image = &images[slot];
    os_writer_end(&image->writer);
    // Not retried on EINTR: Linux releases the descriptor either way.
    const bool closed = close(image->fd) == 0 || errno == EINTR;
    const int close_errno = errno;
    image->fd = -1;
    os_beside_remove(&image->beside);
    os_beside_close_directory(&image->beside);
    if (closed) return DOS_OK;
    return close_errno == ENOSPC || close_errno == EDQUOT ? DOS_ERROR_DISK_FULL : DOS_ERROR_WRITE_FAULT;
}

void host_image_abandon(int slot) {
    // Async-signal-safe: unlinkat on a name kept in static memory.
    os_beside_remove(&images[slot].beside);
}

uint16_t host_image_remove_placed(int slot) {
    const LinuxImage* image = &images[slot];
    struct stat status {};
    if (lstat(image->final_path, &status) != 0) return path_error(errno);
    if (status.st_dev != image->device || status.st_ino != image->inode) {
        return DOS_ERROR_FILE_NOT_FOUND;
    }
    return unlink(image->final_path) == 0 ? DOS_OK : path_error(errno);
}

uint16_t host_image_remove_at_name(int slot) { return unlink_file(images[slot].final_path); }

