"""A directory served again as a file system whose writes are slow or fail
part way: every call goes through to the directory (as no_links_fs.py
serves it), but each write first waits DELAY_MS, and a write that touches
the 64 KiB of a file from BAD on fails with EIO, as a disk with a bad patch
does.

    /usr/bin/python3 slow_sink_fs.py DIRECTORY MOUNTPOINT DELAY_MS [BAD]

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

    def fsyncdir(self, path, datasync, fh):
        if self.bad == DIRECTORY_FAILS:
            raise FuseOSError(errno.EIO)
        return 0


if __name__ == "__main__":
    root, mount_point, delay = sys.argv[1], sys.argv[2], int(sys.argv[3])
    bad = None
    if len(sys.argv) > 4:
        bad = sys.argv[4] if sys.argv[4] == DIRECTORY_FAILS else int(sys.argv[4])
    FUSE(SlowSink(os.path.abspath(root), delay, bad), mount_point, foreground=False, nothreads=True)
