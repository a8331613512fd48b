"""A diskette image whose chosen sectors cannot be read, as a diskette with
bad sectors: a FUSE file system with one read-only file, disk.img, whose
reads that touch a bad sector fail with an I/O error (EIO).

    /usr/bin/python3 failing_source.py IMAGE MOUNTPOINT SECTOR[,SECTOR...]

Sectors are 512 bytes, numbered from 0. The program returns once the file
system is mounted and goes on serving it in the background; `umount
MOUNTPOINT` ends it. The one-file file system of one_file_fs.py serves it.
"""
import errno
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from one_file_fs import FUSE, FuseOSError, OneFile  # noqa: E402

SECTOR_BYTES = 512


class FailingImage(OneFile):
    def __init__(self, image, bad):
        super().__init__(image)
        self.bad = bad

    def read(self, path, size, offset, fh):
        first = offset // SECTOR_BYTES
        last = (offset + max(size, 1) - 1) // SECTOR_BYTES
        if any(first <= sector <= last for sector in self.bad):
            raise FuseOSError(errno.EIO)
        return super().read(path, size, offset, fh)


def main():
    image, mountpoint, sectors = sys.argv[1:4]
    bad = [int(s) for s in sectors.split(",")]
    # Not in the foreground: libfuse returns to the caller once the file
    # system is mounted. Direct I/O: every read reaches read() as asked,
    # with no read-ahead to fail on the caller's behalf.
    FUSE(FailingImage(image, bad), mountpoint, foreground=False, ro=True, direct_io=True, nothreads=True)


if __name__ == "__main__":
    main()
