"""A directory served again as a file system without hard links, as FAT and
many FUSE file systems are: every call goes through to the directory but
link, which fails with EPERM as the kernel answers it there, and rename with
RENAME_NOREPLACE, which libfuse2 does not know (the kernel gives EINVAL).

    /usr/bin/python3 no_links_fs.py DIRECTORY MOUNTPOINT

The program returns once the file system is mounted and goes on serving it
in the background; `umount MOUNTPOINT` ends it. Debian's python3-fusepy
(libfuse2) serves it, in Debian's own Python.
"""
import errno
import os
import sys

sys.path.insert(0, "/usr/lib/python3/dist-packages")
from fusepy import FUSE, FuseOSError, Operations  # noqa: E402


class NoLinks(Operations):
    def __init__(self, root):
        self.root = root

    def _at(self, path):
        return os.path.join(self.root, path.lstrip("/"))

    def __call__(self, operation, *arguments):
        try:
            return super().__call__(operation, *arguments)
        except OSError as e:
            raise FuseOSError(e.errno or errno.EIO)

    def getattr(self, path, fh=None):
        s = os.lstat(self._at(path))
        return {k: getattr(s, k) for k in ("st_mode", "st_nlink", "st_size", "st_uid", "st_gid",
                                            "st_atime", "st_mtime", "st_ctime")}

    def readdir(self, path, fh):
        return [".", ".."] + os.listdir(self._at(path))

    def mkdir(self, path, mode):
        os.mkdir(self._at(path), mode)

    def rmdir(self, path):
        os.rmdir(self._at(path))

    def create(self, path, mode, fi=None):
        return os.open(self._at(path), os.O_WRONLY | os.O_CREAT | os.O_EXCL, mode)

    def open(self, path, flags):
        return os.open(self._at(path), flags)

    def read(self, path, size, offset, fh):
        return os.pread(fh, size, offset)

    def write(self, path, data, offset, fh):
        return os.pwrite(fh, data, offset)

    def truncate(self, path, length, fh=None):
        os.truncate(self._at(path), length)

    def fsync(self, path, datasync, fh):
        os.fsync(fh)

    def fsyncdir(self, path, datasync, fh):
        return 0

    def release(self, path, fh):
        os.close(fh)

    def unlink(self, path):
        os.unlink(self._at(path))

    def rename(self, old, new):
        os.rename(self._at(old), self._at(new))

    def link(self, target, source):
        raise FuseOSError(errno.EPERM)

    def chmod(self, path, mode):
        os.chmod(self._at(path), mode)

    def utimens(self, path, times=None):
        os.utime(self._at(path), times)

    def statfs(self, path):
        s = os.statvfs(self._at(path))
        return {k: getattr(s, k) for k in ("f_bsize", "f_frsize", "f_blocks", "f_bfree", "f_bavail",
                                            "f_files", "f_ffree", "f_favail", "f_namemax")}


def main():
    directory, mountpoint = sys.argv[1:3]
    FUSE(NoLinks(os.path.abspath(directory)), mountpoint, foreground=False, nothreads=True)


if __name__ == "__main__":
    main()
