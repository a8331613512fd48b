// What the Linux host adds to the DOS file calls of hosted/files.cpp: the
// attributes of a host path.
#include <sys/stat.h>

#include <cerrno>

#include "platform/hosted/host_files.h"
#include "platform/linux/path_lookup.h"

uint16_t host_get_file_attributes(const char* path, uint8_t* attributes) {
    char resolved[HOST_PATH_BYTES];
    if (!host_resolve_path(path, resolved, sizeof resolved)) return DOS_ERROR_PATH_NOT_FOUND;
    struct stat status {};
    if (stat(resolved, &status) != 0) {
        if (errno == ENOENT) return DOS_ERROR_FILE_NOT_FOUND;
        return errno == ENOTDIR || errno == ENAMETOOLONG || errno == ELOOP ? DOS_ERROR_PATH_NOT_FOUND
                                                                            : DOS_ERROR_ACCESS_DENIED;
    }
    *attributes = S_ISDIR(status.st_mode) ? ATTRIBUTE_DIRECTORY : ATTRIBUTE_ARCHIVE;
    return DOS_OK;
}
