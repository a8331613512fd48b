"""A FUSE file system of one read-only file, disk.img, holding a diskette
image's bytes: the part that the test sources which misbehave in their reads
(tests/support/failing_source.py, tests/platform/windows/held_source.py)
share. Debian's python3-fusepy (libfuse2) serves it, in Debian's own Python.
"""
import errno
import stat
import sys

sys.path.insert(0, "/usr/lib/python3/dist-packages")
from fusepy import FUSE, FuseOSError, Operations  # noqa: E402,F401

NAME = "/disk.img"


class OneFile(Operations):
    """Serves the image's bytes as NAME; a subclass's read() decides what a
    read gives."""

    def __init__(self, image):
        with open(image, "rb") as f:
            self.data = f.read()

    def getattr(self, path, fh=None):
        if path == "/":
            return dict(st_mode=stat.S_IFDIR | 0o755, st_nlink=2)
        if path == NAME:
            return dict(st_mode=stat.S_IFREG | 0o444, st_nlink=1, st_size=len(self.data))
        raise FuseOSError(errno.ENOENT)

    def readdir(self, path, fh):
        return [".", "..", NAME[1:]]

    def read(self, path, size, offset, fh):
        return self.data[offset:offset + size]
