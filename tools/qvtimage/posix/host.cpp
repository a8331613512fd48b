// qvtimage's host on POSIX systems, over the host library's signals, stop
// lock and files made beside their names.
#include "host.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "host/beside_files.h"
#include "host/stop_signals.h"
#include "host/temporary_files.h"

namespace {

constexpr const char* PROGRAM_NAME = "qvtimage";
constexpr mode_t NEW_FILE_MODE = 0666;
constexpr mode_t NEW_DIRECTORY_MODE = 0777;
constexpr mode_t WRITE_BITS = 0222;
constexpr mode_t PERMISSION_BITS = 07777;
constexpr unsigned TM_YEAR_BASE = 1900;

int directory_fd = -1;  // extract's

// The temporary file of extract or restore, taken away through the
// directory it was made in, wherever that has been moved. Restore opens the
// directory for it; extract lends its own.
BesideFile beside = {-1, false, 0, {}};
bool beside_owns_directory = false;

void (*volatile stop_clean_up)() = nullptr;

void on_ending_signal(int signal_number) {
    void (*clean_up)() = stop_clean_up;
    if (clean_up != nullptr) {
        clean_up();
    }
    raise(signal_number);
}

HostFileKind kind_of(const struct stat& status) {
    if (S_ISREG(status.st_mode)) {
        return HOST_FILE_REGULAR;
    }
    if (S_ISDIR(status.st_mode)) {
        return HOST_FILE_DIRECTORY;
    }
    return S_ISBLK(status.st_mode) ? HOST_FILE_DISK : HOST_FILE_STREAM;
}

}  // namespace

int main(int argc, char** argv) {
    // A file size limit (ulimit -f) makes the write that crosses it fail
    // with EFBIG, a write error like any other, instead of killing the
    // command beside what it has half written.
    signal(SIGXFSZ, SIG_IGN);
    return qvtimage_main(argc, argv);
}

const bool TOOL_HELP_BY_QUESTION_MARK = false;
const bool TOOL_BACKSLASH_SEPARATES = false;

const char* tool_reason(int error) { return strerror(error); }

int tool_open_read(const char* path, bool without_waiting, HostFileKind* kind, uint64_t* size) {
    *kind = HOST_FILE_UNOPENED;
    *size = 0;
    const int fd = open(path, O_RDONLY | O_CLOEXEC | (without_waiting ? O_NONBLOCK : 0));
    if (fd < 0) {
        return -1;
    }
    struct stat status;
    if (fstat(fd, &status) != 0) {
        *kind = HOST_FILE_UNREAD;
    } else if (without_waiting) {
        // The descriptor blocks again for its reads.
        const int flags = fcntl(fd, F_GETFL);
        if (flags < 0 || fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
            *kind = HOST_FILE_UNREAD;
        }
    }
    if (*kind == HOST_FILE_UNREAD) {
        const int saved = errno;
        close(fd);
        errno = saved;
        return -1;
    }
    *kind = kind_of(status);
    if (*kind == HOST_FILE_REGULAR) {
        *size = static_cast<uint64_t>(status.st_size);
    }
    return fd;
}

int tool_open_scratch() { return os_create_unnamed_temporary(PROGRAM_NAME); }

bool tool_close(int fd) { return close(fd) == 0; }

bool tool_make_directory(const char* path, bool* created) {
    *created = mkdir(path, NEW_DIRECTORY_MODE) == 0;
    return *created || errno == EEXIST;
}

bool tool_enter_directory(const char* path) {
    directory_fd = open(path, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    return directory_fd >= 0;
}

void tool_leave_directory() {
    close(directory_fd);
    directory_fd = -1;
}

bool tool_remove_directory(const char* path) { return rmdir(path) == 0; }

bool tool_name_taken(const char* name) {
    struct stat status;
    return fstatat(directory_fd, name, &status, AT_SYMLINK_NOFOLLOW) == 0;
}

int tool_create_beside_in_directory(const char* name) {
    beside.directory_fd = directory_fd;
    beside.directory_syncable = false;
    beside_owns_directory = false;
    return os_beside_create(&beside, name, NEW_FILE_MODE);
}

bool tool_put_name_in_place(const char* name) {
    const int error = os_beside_place(&beside, directory_fd, name, false);
    errno = error;
    return error == 0;
}

void tool_remove_name(const char* name) { unlinkat(directory_fd, name, 0); }

bool tool_set_file_time(int fd, const DosStamp& stamp) {
    struct tm fields = {};
    fields.tm_year = static_cast<int>(stamp.year - TM_YEAR_BASE);
    fields.tm_mon = static_cast<int>(stamp.month - 1);
    fields.tm_mday = static_cast<int>(stamp.day);
    fields.tm_hour = static_cast<int>(stamp.hour);
    fields.tm_min = static_cast<int>(stamp.minute);
    fields.tm_sec = static_cast<int>(stamp.second);
    fields.tm_isdst = -1;
    const time_t seconds = mktime(&fields);
    if (seconds == static_cast<time_t>(-1)) {
        return true;  // no time the host can keep: the file keeps its own
    }
    struct timespec times[2];
    times[0].tv_sec = seconds;
    times[0].tv_nsec = 0;
    times[1] = times[0];
    return futimens(fd, times) == 0;
}

bool tool_make_read_only(int fd) {
    struct stat status;
    return fstat(fd, &status) == 0 && fchmod(fd, status.st_mode & ~WRITE_BITS & PERMISSION_BITS) == 0;
}

bool tool_path_taken(const char* path) {
    struct stat existing;
    return lstat(path, &existing) == 0;
}

int tool_create_beside_path(const char* path) {
    const char* slash = strrchr(path, '/');
    const char* name = slash == nullptr ? path : slash + 1;
    if (name[0] == '\0') {
        errno = ENOENT;  // "DIR/" names a directory, and one that is there is taken
        return -1;
    }
    size_t name_at = 0;
    if (!os_beside_open_directory(&beside, path, &name_at)) {
        return -1;
    }
    beside_owns_directory = true;
    const int fd = os_beside_create(&beside, path + name_at, NEW_FILE_MODE);
    if (fd < 0) {
        const int saved = errno;
        os_beside_close_directory(&beside);
        errno = saved;
    }
    return fd;
}

bool tool_set_size(int fd, uint64_t bytes) { return ftruncate(fd, static_cast<off_t>(bytes)) == 0; }

bool tool_flush(int fd) { return fsync(fd) == 0; }

bool tool_put_in_place(const char* path) {
    // To the path as given: a directory moved away meanwhile gets nothing.
    const int error = os_beside_place(&beside, AT_FDCWD, path, false);
    errno = error;
    return error == 0;
}

void tool_remove_beside() { os_beside_remove(&beside); }

bool tool_finish_beside(const char* placed) {
    int error = 0;
    if (beside_owns_directory) {
        // The new name is on the disk only once its directory is. A
        // directory that cannot be flushed at all (EINVAL) has nothing to lose.
        error = os_beside_sync_directory(&beside);
        if (error == EINVAL || error == EROFS) {
            error = 0;
        }
        if (error != 0 && placed != nullptr) {
            const char* slash = strrchr(placed, '/');
            unlinkat(beside.directory_fd, slash == nullptr ? placed : slash + 1, 0);
        }
        os_beside_close_directory(&beside);
    }
    beside_owns_directory = false;
    errno = error;
    return error == 0;
}

void tool_clean_up_on_stop(void (*clean_up)()) {
    stop_clean_up = clean_up;
    sigset_t ending_signals;
    os_ending_signals(&ending_signals);
    os_catch_signals(&ending_signals, on_ending_signal);
}
