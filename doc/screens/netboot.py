"""Makes the picture of the README's network boot section: the screen of a
diskless QEMU PC that booted a FreeDOS BOOT.QVT through qvtpxe.0, taken from
its text page (B8000h, through QMP) while its AUTOEXEC.BAT waits.

    /usr/bin/python3 doc/screens/netboot.py   -> doc/screens/netboot.png

Takes build/qvtboot and build-pxe/qvtpxe.0 (or $QVTBOOT, $QVT_PXE), the
FreeDOS files as tools/freedos_diskette.sh finds them."""
import os
import shutil
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.abspath(os.path.join(HERE, "..", ".."))
sys.path.insert(0, os.path.join(ROOT, "tests", "netboot"))
sys.path.insert(0, HERE)
import netboot_rig as rig  # noqa: E402
from render_tmux import draw_cells  # noqa: E402


def main():
    qvtboot = os.environ.get("QVTBOOT", os.path.join(ROOT, "build", "qvtboot"))
    pxe = os.environ.get("QVT_PXE", os.path.join(ROOT, "build-pxe", "qvtpxe.0"))
    work = tempfile.mkdtemp(prefix="qvt-netboot-screen.")
    try:
        diskette = os.path.join(work, "lab.img")
        rig.freedos_diskette(diskette, 1440, ["@ECHO OFF", "ECHO Booted over the network from BOOT.QVT.",
                                              "ECHO qvt-ready>COM1", "PAUSE"], label="LAB")
        tftp = os.path.join(work, "tftp")
        os.makedirs(os.path.join(tftp, "dos"))
        rig.capture(qvtboot, diskette, os.path.join(tftp, "dos", "BOOT.QVT"))
        shutil.copy(pxe, os.path.join(tftp, "dos", "qvtpxe.0"))
        boot = rig.Boot(work, "screen", tftp, "dos/qvtpxe.0")
        try:
            boot.wait_serial("qvt-ready")
            cells = boot.text_page()
        finally:
            boot.kill()
        draw_cells(rig.screen_grid(cells), os.path.join(HERE, "netboot.png"))
        print(f"made {os.path.join(HERE, 'netboot.png')}")
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
