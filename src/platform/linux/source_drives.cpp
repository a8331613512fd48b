// What a source drive's letter names on Linux: a raw disk image file or a
// block device, only ever opened for reading (hosted/source_drives.cpp holds
// the drives and their absolute reads).
//
// QVTBOOT_DRIVE_<letter> holds the source's path; without it A: is /dev/fd0
// and B: is /dev/fd1, and every other letter names no drive. The path is
// opened once per run, at the drive's first use, and the descriptor is kept
// to the end: the boot sector, the FAT, the directory and the file data all
// come from that one open. A diskette changed between runs is seen as it is
// at the next run.
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/disk.h"
#include "platform/hosted/failure_line.h"
#include "platform/linux/source_drives.h"

namespace {

constexpr const char* DEFAULT_DRIVE_A = "/dev/fd0";
constexpr const char* DEFAULT_DRIVE_B = "/dev/fd1";

const char* source_path(uint8_t drive) {
    if (drive >= DRIVE_COUNT) {
        return nullptr;
    }
    char name[DRIVE_VARIABLE_BYTES];
    source_drive_variable(drive, name);
    const char* path = getenv(name);
    // An empty value is no path: it counts as not set.
    if (path != nullptr && path[0] != '\0') {
        return path;
    }
    if (drive == 0) {
        return DEFAULT_DRIVE_A;
    }
    if (drive == 1) {
        return DEFAULT_DRIVE_B;
    }
    return nullptr;
}

}  // namespace

const char* host_source_drive_path(uint8_t drive) { return source_path(drive); }

int source_drive_open(uint8_t drive) {
    const char* path = source_path(drive);
    if (path == nullptr) {
        char variable[DRIVE_VARIABLE_BYTES];
        source_drive_variable(drive, variable);
        diagnose_unmapped_drive(drive, variable);
        return -1;
    }
    diagnosis_source(drive, path);
    // Non-blocking only for the open itself, so that a FIFO given by mistake
    // cannot hang the program; it is refused just below.
    int fd = open(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        diagnose_drive(drive, "cannot open", nullptr, strerror(errno));
        return -1;
    }
    struct stat status;
    if (fstat(fd, &status) != 0 || !(S_ISREG(status.st_mode) || S_ISBLK(status.st_mode))) {
        diagnose_drive(drive, "cannot open", nullptr, "it is no disk image file nor block device");
        close(fd);
        return -1;
    }
    if (S_ISREG(status.st_mode) && status.st_size < SECTOR_BYTES) {
        // Opened all the same: its reads fail as they should, and this says why.
        diagnose_drive(drive, "cannot read the boot sector", nullptr, "the file is shorter than one sector");
    }
    int flags = fcntl(fd, F_GETFL);
    if (flags < 0 || fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}
