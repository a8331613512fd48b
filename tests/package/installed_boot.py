#!/usr/bin/env python3
"""A diskless QEMU PC boots through the installed qvtpxe.0.

  python3 tests/package/installed_boot.py --qvtboot /usr/bin/qvtboot
      --pxe /usr/lib/qvtboot/qvtpxe.0 --work DIR

A 1.44 MB diskette made by mkfs.fat and mtools, whose boot sector holds the
code of tests/package/marker_boot.s and whose one file MARKER.TXT holds a
line of this run's own, is captured by the given qvtboot; qvtpxe.0 and the
image are served as dos/qvtpxe.0 and dos/BOOT.QVT by QEMU's own DHCP and
TFTP server. The boot holds when the boot program's banner and then the
marker, read by the booted sector from drive 00h, reach the serial port and
QEMU ends with the sector's status. Needs no DOS: nothing but the boot
sector runs after qvtpxe.0. Exit status 0 when it holds, 1 otherwise."""
import argparse
import os
import secrets
import shutil
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "netboot"))
import netboot_rig as rig  # noqa: E402

CODE_OFFSET = 0x3E        # after the FAT12 parameter block
SIGNATURE_OFFSET = 0x1FE  # 55 AA
READ_STATUS = 11          # isa-debug-exit of 5: the sector read and sent the marker


def marker_diskette(work, marker):
    code_object = os.path.join(work, "marker_boot.o")
    code = os.path.join(work, "marker_boot.bin")
    rig.run(["as", "--32", "--fatal-warnings", "-o", code_object, os.path.join(HERE, "marker_boot.s")])
    rig.run(["ld", "-m", "elf_i386", f"-Ttext=0x{0x7C00 + CODE_OFFSET:x}", "--oformat", "binary",
             "-o", code, code_object])
    with open(code, "rb") as f:
        code_bytes = f.read()
    if CODE_OFFSET + len(code_bytes) > SIGNATURE_OFFSET:
        raise rig.Failure(f"the boot code is {len(code_bytes)} bytes, more than the sector holds")
    diskette = os.path.join(work, "marker.img")
    rig.run(["mkfs.fat", "-C", diskette, "1440"])
    with open(diskette, "r+b") as f:
        f.seek(CODE_OFFSET)
        f.write(code_bytes)
    text = os.path.join(work, "marker.txt")
    with open(text, "w") as f:
        f.write(marker + "\r\n")
    rig.run(["mcopy", "-i", diskette, text, "::MARKER.TXT"], env=rig.MTOOLS_ENV)
    return diskette


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--qvtboot", required=True)
    parser.add_argument("--pxe", required=True)
    parser.add_argument("--work", required=True)
    args = parser.parse_args()
    os.makedirs(args.work, exist_ok=True)
    marker = "qvt-installed-" + secrets.token_hex(6)
    boot = None
    try:
        diskette = marker_diskette(args.work, marker)
        tftp = os.path.join(args.work, "tftp")
        os.makedirs(os.path.join(tftp, "dos"))
        shutil.copy(args.pxe, os.path.join(tftp, "dos", "qvtpxe.0"))
        rig.capture(args.qvtboot, diskette, os.path.join(tftp, "dos", "BOOT.QVT"))
        boot = rig.Boot(args.work, "installed", tftp, "dos/qvtpxe.0")
        boot.wait_serial(marker)
        status = boot.wait_end()
        serial = boot.serial()
        if "qvtpxe " not in serial.split(marker)[0]:
            raise rig.Failure(f"no banner of qvtpxe.0 before the marker:\n{serial}")
        if status != READ_STATUS:
            raise rig.Failure(f"QEMU ended with {status}, not {READ_STATUS}:\n{serial}")
    except (rig.Failure, OSError) as failure:
        print(f"FAIL: booting through {args.pxe}: {failure}", file=sys.stderr)
        return 1
    finally:
        if boot is not None:
            boot.kill()
    print(f"installed_boot.py: a diskless PC booted {marker} through {args.pxe}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
