#include "drive/drive.h"

#include <cerrno>

#include "platform/disk.h"
#include "platform/files.h"

void drive_open(Drive* drive, int fd) {
    *drive = Drive{};
    drive->fd = fd;
    // The mount takes its descriptor and closes it if it fails; the drive's
    // own stays for the absolute reads of a source that holds no FAT volume.
    // A source that cannot be opened a second time (no descriptor left) is
    // one whose volume cannot be read, not a drive without a source.
    if (fd < 0) {
        drive->volume.fd = -1;
        drive->mount = FAT_NO_DRIVE;
        return;
    }
    const int volume_fd = fat_storage_duplicate(fd);
    if (volume_fd < 0) {
        drive->volume.fd = -1;
        drive->volume.read_error = EMFILE;  // no descriptor was left
        drive->mount = FAT_UNREADABLE;
        return;
    }
    drive->mount = fat_mount(volume_fd, &drive->volume);
}

void drive_close(Drive* drive) {
    if (drive->mount == FAT_MOUNTED) {
        fat_unmount(&drive->volume);
    }
    if (drive->fd >= 0) {
        fat_storage_close(drive->fd);
    }
    *drive = Drive{};
    drive->fd = -1;
    drive->mount = FAT_NO_DRIVE;
}

const FatVolume* drive_volume(const Drive* drive) {
    return drive->mount == FAT_MOUNTED ? &drive->volume : nullptr;
}

uint16_t drive_volume_status(const Drive* drive) {
    switch (drive->mount) {
    case FAT_MOUNTED:
        return DOS_OK;
    case FAT_NO_DRIVE:
        return DOS_ERROR_PATH_NOT_FOUND;
    case FAT_UNREADABLE:
        return DOS_ERROR_READ_FAULT;
    default:
        return DOS_ERROR_GENERAL_FAILURE;
    }
}

int drive_read_error(const Drive* drive) { return drive->volume.read_error; }

int drive_read_sectors(const Drive* drive, uint32_t first, uint16_t count, void* buffer) {
    if (drive->fd < 0) {
        return ENXIO;  // no source: no device behind the letter
    }
    return fat_storage_read(drive->fd, buffer, static_cast<size_t>(count) * SECTOR_BYTES,
                            static_cast<uint64_t>(first) * SECTOR_BYTES);
}
