"""A diskette image that holds the run reading it: a FUSE file system with one
read-only file, disk.img, whose reads past the root directory wait until the
test lets them go. A key sent while a read waits reaches a run that is
certainly still going.

    /usr/bin/python3 held_source.py IMAGE MOUNTPOINT CONTROL_DIRECTORY

CONTROL_DIRECTORY/held appears when a read waits; CONTROL_DIRECTORY/go lets
it and every later read go on. The one-file file system of
tests/support/one_file_fs.py serves it.
"""
import os
import struct
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "support"))
from one_file_fs import FUSE, OneFile  # noqa: E402

WAIT_STEP = 0.02  # seconds between looks at the control directory


def data_start(image):
    """The byte offset of the data area: behind the reserved sectors, the
    FATs and the root directory, as the parameter block gives them."""
    bytes_per_sector, _, reserved, fats, root_entries = struct.unpack_from("<HBHBH", image, 11)
    sectors_per_fat = struct.unpack_from("<H", image, 22)[0]
    root_sectors = (root_entries * 32 + bytes_per_sector - 1) // bytes_per_sector
    return (reserved + fats * sectors_per_fat + root_sectors) * bytes_per_sector


class HeldImage(OneFile):
    def __init__(self, image, control):
        super().__init__(image)
        self.hold_from = data_start(self.data)
        self.control = control

    def read(self, path, size, offset, fh):
        go = os.path.join(self.control, "go")
        if offset + size > self.hold_from and not os.path.exists(go):
            open(os.path.join(self.control, "held"), "w").close()
            while not os.path.exists(go):
                time.sleep(WAIT_STEP)
        return super().read(path, size, offset, fh)


def main():
    image, mountpoint, control = sys.argv[1:4]
    FUSE(HeldImage(image, control), mountpoint, foreground=True, ro=True, direct_io=True, nothreads=True)


if __name__ == "__main__":
    main()
