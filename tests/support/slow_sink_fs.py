"""A directory served again as a file system whose writes are slow or fail
part way: every call goes through to the directory (as no_links_fs.py
serves it), but each write first waits DELAY_MS, and a write that touches
the 64 KiB of a file from BAD on fails with EIO, as a disk with a bad patch
does. BAD "directory" instead fails every flush of a directory with EIO, as
a disk that cannot write the new name does; BAD "truncate" makes a file
longer by at most 8 MiB and then fails with ENOSPC, as FAT and exFAT, which
write out every byte a file grows by, do on a disk with little room left.

    /usr/bin/python3 slow_sink_fs.py DIRECTORY MOUNTPOINT DELAY_MS [BAD|directory|truncate]

The program returns once the file system is mounted and goes on serving it
in the background; `umount MOUNTPOINT` ends it.
"""
import errno
import os
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from no_links_fs import FUSE, FuseOSError, NoLinks  # noqa: E402


BAD_BYTES = 64 * 1024
DIRECTORY_FAILS = "directory"
TRUNCATE_CUT = "truncate"
TRUNCATE_ROOM = 8 * 1024 * 1024


class SlowSink(NoLinks):
    def __init__(self, root, delay_ms, bad):
        super().__init__(root)
        self.delay = delay_ms / 1000.0
        self.bad = bad

    def write(self, path, data, offset, fh):
        time.sleep(self.delay)
        if isinstance(self.bad, int) and offset < self.bad + BAD_BYTES and offset + len(data) > self.bad:
            raise FuseOSError(errno.EIO)
        return os.pwrite(fh, data, offset)

    def truncate(self, path, length, fh=None):
        if self.bad == TRUNCATE_CUT:
            at = self._at(path)
            room = os.path.getsize(at) + TRUNCATE_ROOM
            if length > room:
                os.truncate(at, room)
                raise FuseOSError(errno.ENOSPC)
        super().truncate(path, length, fh)

    def fsyncdir(self, path, datasync, fh):
        if self.bad == DIRECTORY_FAILS:
            raise FuseOSError(errno.EIO)
        return 0


if __name__ == "__main__":
    root, mount_point, delay = sys.argv[1], sys.argv[2], int(sys.argv[3])
    bad = None
    if len(sys.argv) > 4:
        bad = sys.argv[4] if sys.argv[4] in (DIRECTORY_FAILS, TRUNCATE_CUT) else int(sys.argv[4])
    FUSE(SlowSink(os.path.abspath(root), delay, bad), mount_point, foreground=False, nothreads=True)
