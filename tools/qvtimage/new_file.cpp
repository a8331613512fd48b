#include "new_file.h"

#include <cerrno>

#include "host.h"
#include "host/stop_lock.h"

int new_file_begin(const char* path) {
    tool_clean_up_on_stop(tool_remove_beside);
    os_hold_stop();
    const int fd = tool_create_beside(path);
    os_release_stop();
    return fd;
}

bool new_file_finish(const char* path, int fd, bool written, NewFileFailure* failure) {
    bool ok = written && tool_flush(fd);
    *failure = NewFileFailure{"cannot write", errno};
    if (!tool_close(fd) && ok) {
        ok = false;
        failure->error = errno;
    }
    if (ok && !tool_put_in_place(path)) {
        ok = false;
        *failure = NewFileFailure{"cannot put the image in place", errno};
    }
    os_hold_stop();
    tool_remove_beside();
    os_release_stop();
    tool_finish_beside();
    return ok;
}
