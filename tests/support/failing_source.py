"""A diskette image whose chosen sectors cannot be read, as a diskette with
bad sectors: a FUSE file system with one read-only file, disk.img, whose
reads that touch a bad sector fail with an I/O error (EIO).

    /usr/bin/python3 failing_source.py IMAGE MOUNTPOINT SECTOR[,SECTOR...]

Sectors are 512 bytes, numbered from 0. The program returns once the file
system is mounted and goes on serving it in the background; `umount
MOUNTPOINT` ends it. Debian's python3-fusepy (libfuse2) serves it, in
Debian's own Python.
"""
import errno
import stat
import sys

sys.path.insert(0, "/usr/lib/python3/dist-packages")
from fusepy import FUSE, FuseOSError, Operations  # noqa: E402

NAME = "/disk.img"
SECTOR_BYTES = 512


class FailingImage(Operations):
    def __init__(self, image, bad):
        with open(image, "rb") as f:
            self.data = f.read()
        self.bad = bad

    def getattr(self, path, fh=None):
        if path == "/":
            return dict(st_mode=stat.S_IFDIR | 0o755, st_nlink=2)
        if path == NAME:
            return dict(st_mode=stat.S_IFREG | 0o444, st_nlink=1, st_size=len(self.data))
        raise FuseOSError(errno.ENOENT)

    def readdir(self, path, fh):
        return [".", "..", NAME[1:]]

    def read(self, path, size, offset, fh):
        first = offset // SECTOR_BYTES
        last = (offset + max(size, 1) - 1) // SECTOR_BYTES
        if any(first <= sector <= last for sector in self.bad):
            raise FuseOSError(errno.EIO)
        return self.data[offset:offset + size]


def main():
    image, mountpoint, sectors = sys.argv[1:4]
    bad = [int(s) for s in sectors.split(",")]
    # Not in the foreground: libfuse returns to the caller once the file
    # system is mounted. Direct I/O: every read reaches read() as asked,
    # with no read-ahead to fail on the caller's behalf.
    FUSE(FailingImage(image, bad), mountpoint, foreground=False, ro=True, direct_io=True, nothreads=True)


if __name__ == "__main__":
    main()
