/*
 * Makes a new file beside its final path and puts it in place only once it is written, flushed and
 * closed. After a successful new_file_begin, new_file_finish must be called even when writing
 * failed, as it closes the file and clears up.
 */
#include "new_file.h"

#include <cerrno>

#include "host.h"
#include "host/stop_lock.h"

bool new_file_begin(const char* path, bool in_order, NewFile* file) {
    tool_clean_up_on_stop(tool_remove_beside);
    os_hold_stop();
    file->fd = tool_create_beside_path(path);
    os_release_stop();
    file->in_order = in_order && file->fd >= 0;
    if (file->in_order) {
        os_writer_start(&file->writer, file->fd);
    }
    return file->fd >= 0;
}

// Only for a file begun with in_order; otherwise the writer was never started.
bool new_file_write(NewFile* file, const void* bytes, size_t count) {
    return os_writer_write(&file->writer, bytes, count);
}

bool new_file_finish(const char* path, NewFile* file, bool written, NewFileFailure* failure) {
    // Stops at the first failure, whose errno is saved before the later calls can change it.
    bool ok = written && (!file->in_order || os_writer_finish(&file->writer)) && tool_flush(file->fd);
    *failure = NewFileFailure{"cannot write", errno};
    if (file->in_order) {
        os_writer_end(&file->writer);
    }
    if (!tool_close(file->fd) && ok) {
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
    if (!tool_finish_beside(ok ? path : nullptr) && ok) {
        ok = false;
        *failure = NewFileFailure{"cannot write", errno};
    }
    return ok;
}
