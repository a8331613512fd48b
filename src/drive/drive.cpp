#include "drive/drive.h"

#include "platform/disk.h"

void drive_open(Drive* drive, int fd) {
    *drive = Drive{};
    drive->fd = fd;
    // The mount takes its descriptor and closes it if it fails; the drive's
    // own stays for the absolute reads of a source that holds no FAT volume.
    drive->mount = fat_mount(fd < 0 ? -1 : source_duplicate(fd), &drive->volume);
}

void drive_close(Drive* drive) {
    if (drive->mount == FAT_MOUNTED) {
        fat_unmount(&drive->volume);
    }
    if (drive->fd >= 0) {
        source_close(drive->fd);
    }
    *drive = Drive{};
    drive->fd = -1;
    drive->mount = FAT_NO_DRIVE;
}

const FatVolume* drive_volume(const Drive* drive) {
    return drive->mount == FAT_MOUNTED ? &drive->volume : nullptr;
}

bool drive_read_sectors(const Drive* drive, uint32_t first, uint16_t count, void* buffer) {
    if (drive->fd < 0) {
        return false;
    }
    return source_read_exact(drive->fd, buffer, static_cast<size_t>(count) * SECTOR_BYTES,
                             static_cast<uint64_t>(first) * SECTOR_BYTES);
}
