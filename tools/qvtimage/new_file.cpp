#include "new_file.h"

#include <cerrno>

#include "host.h"
#include "host/stop_lock.h"

int new_file_begin(const char* path) {
    host_clean_up_on_stop(host_remove_beside);
    host_hold_stop();
    const int fd = host_create_beside(path);
    host_release_stop();
    return fd;
}

bool new_file_finish(const char* path, int fd, bool written, NewFileFailure* failure) {
    bool ok = written && host_flush(fd);
    *failure = NewFileFailure{"cannot write", errno};
    if (!host_close(fd) && ok) {
        ok = false;
        failure->error = errno;
    }
    if (ok && !host_put_in_place(path)) {
        ok = false;
        *failure = NewFileFailure{"cannot put the image in place", errno};
    }
    host_hold_stop();
    host_remove_beside();
    host_release_stop();
    host_finish_beside();
    return ok;
}
