// The image file: created under the replace policy, written in pieces,
// committed and closed. From creation on, every failure is a fatal stop.
#include "image/writer/image_file.h"

#include "console/console.h"
#include "image/writer/staging_buffer.h"
#include "image/writer/stop.h"
#include "settings/run_settings.h"

ImageFile image_file;

namespace {

bool means_exists(uint16_t error) {
    return error == DOS_ERROR_FILE_EXISTS || error == DOS_ERROR_DUPLICATE_NAME ||
           error == DOS_ERROR_DUPLICATE_REDIRECTION;
}

void write_exists(const char* path) {
    console_write(path);
    console_write(MESSAGE_EXISTS_AFTER);
}

}  // namespace

ExitStatus create_image(const char* path, bool replace, bool path_too_long) {
    image_file = ImageFile{};  // whatever an earlier run in this process left
    image_file.path = path;
    uint16_t error = DOS_ERROR_PATH_NOT_FOUND;
    FileHandle handle = 0;
    if (path_too_long) {
        // Longer than any path the system accepts: nothing is tried.
    } else if (replace) {
        // Clears read-only, hidden and system, so that the creation may go on.
        dos_set_attributes(path, ATTRIBUTE_ARCHIVE);
        error = dos_create(path, ATTRIBUTE_ARCHIVE, &handle);
    } else {
        error = dos_create_new(path, ATTRIBUTE_ARCHIVE, &handle);
    }
    if (error == DOS_OK) {
        image_file.handle = handle;
        return EXIT_GO_ON;
    }
    if (!replace && means_exists(error)) {
        write_exists(path);
    } else {
        console_write(MESSAGE_CANNOT_CREATE_BEFORE);
        console_write(path);
        console_write(MESSAGE_CANNOT_CREATE_AFTER);
    }
    return EXIT_CANNOT_CREATE;
}

void image_write_staged(uint32_t at, uint16_t count) {
    poll_escape();
    uint16_t written = 0;
    if (dos_write(image_file.handle, staging.start + at, count, &written) != DOS_OK) {
        console_write(MESSAGE_WRITE_ERROR);
        fatal_stop(EXIT_WRITE_ERROR);
    }
    if (written < count) {
        console_write(MESSAGE_DISK_FULL);
        fatal_stop(EXIT_DISK_FULL);
    }
}

void close_image() {
    // The image counts as made only once it is on the disk under its name: a
    // failed commit or close must not end in a report of success.
    uint16_t error = dos_commit(image_file.handle);
    if (error == DOS_OK) {
        error = dos_close(image_file.handle);
        if (error == DOS_OK) {
            return;
        }
    }
    if (!run_settings.replace && means_exists(error)) {
        // Someone else put a file under the image's name during the run.
        console_write("\r\n");
        write_exists(image_file.path);
        fatal_stop(EXIT_CANNOT_CREATE);
    }
    if (error == DOS_ERROR_DISK_FULL) {
        // A disk that fills only as the image is flushed: every write had
        // seemed to succeed.
        console_write(MESSAGE_DISK_FULL);
        fatal_stop(EXIT_DISK_FULL);
    }
    console_write(MESSAGE_WRITE_ERROR);
    fatal_stop(EXIT_WRITE_ERROR);
}
