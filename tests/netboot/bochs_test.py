#!/usr/bin/env python3
"""qvtpxe.0 on a second BIOS and network ROM: Bochs with its own BIOS, an
NE2000 PCI card with iPXE's ROM for it, and Bochs's virtual network, whose
DHCP and TFTP server lives inside Bochs (no packet leaves it).

  python3 tests/netboot/bochs_test.py --pxe build-pxe/qvtpxe.0 --qvtboot build/qvtboot
      --qvtimage build/qvtimage --tools DIR

Bochs's BIOS leaves the first serial port at the UART's power-on format of 5
data bits, which Bochs applies to every byte sent: the boot program's lines
must arrive whole all the same, from a refused image and from a good one.
The good one boots FreeDOS, whose MEMMAP report (tests/netboot/memmap.s)
must show the base memory a diskette boot without the network ROM shows,
less the disk handler's block. The INT 13h probes and a memory manager's
boot (diskette_checks.py) hold on Bochs's BIOS as on QEMU's. Exit status 0 when every case holds, 1
otherwise; the FreeDOS files are needed (scripts/test_netboot.sh skips the
suite without them)."""
import argparse
import os
import shutil
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import diskette_checks as checks  # noqa: E402
import netboot_rig as rig  # noqa: E402

BOOT_FILE = "dos/qvtpxe.0"
IMAGE_NAME = "dos/BOOT.QVT"
# The ROM is iPXE: its file interface fetches BOOT.QVT beside the program.
FETCHED = "BOOT.QVT"
ROM = "/usr/lib/ipxe/qemu/pxe-ne2k_pci.rom"
BOCHS_SECONDS = 120


def bochs(directory, boot_lines):
    """One Bochs run with the serial port in a file; its text, once Bochs
    ended (a QUIT, or no boot device left: a panic that ends it)."""
    serial = os.path.join(directory, "serial.txt")
    config = os.path.join(directory, "bochsrc")
    with open(config, "w") as f:
        f.write("\n".join([
            "megs: 32",
            "romimage: file=/usr/share/bochs/BIOS-bochs-latest",
            "vgaromimage: file=/usr/share/vgabios/vgabios.bin",
            "cpu: model=corei7_sandy_bridge_2600k",  # Debian's iPXE ROMs need FXSR
            *boot_lines,
            f"com1: enabled=1, mode=file, dev={serial}",
            "display_library: sdl2",
            "clock: sync=none, time0=local",
            "sound: driver=dummy",
            "speaker: enabled=0",
            "panic: action=fatal",
            f"log: {os.path.join(directory, 'bochs.log')}",
            "",
        ]))
    env = dict(os.environ, SDL_VIDEODRIVER="dummy", SDL_AUDIODRIVER="dummy")
    try:
        # Bochs stops at its debugger prompt first: continue.
        subprocess.run(["bochs", "-q", "-f", config], input=b"c\n", stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL, cwd=directory, env=env, timeout=BOCHS_SECONDS)
    except subprocess.TimeoutExpired:
        raise rig.Failure(f"{directory}: Bochs still ran after {BOCHS_SECONDS} s")
    try:
        with open(serial, "rb") as f:
            return f.read().decode("cp437")
    except FileNotFoundError:
        return ""


def network_boot(args, directory, image_bytes, extra_lines=()):
    tftp = os.path.join(directory, "tftp")
    os.makedirs(os.path.join(tftp, "dos"))
    shutil.copy(args.pxe, os.path.join(tftp, BOOT_FILE))
    with open(os.path.join(tftp, IMAGE_NAME), "wb") as f:
        f.write(image_bytes)
    vnet = os.path.join(directory, "vnet.conf")
    with open(vnet, "w") as f:
        f.write(f"# vnet config\nbootfile = {BOOT_FILE}\n")
    return bochs(directory, [
        "pci: enabled=1, chipset=i440fx, slot1=ne2k",
        f"ne2k: type=pci, mac=52:54:00:12:34:56, ethmod=vnet, ethdev={tftp}, script={vnet}, bootrom={ROM}",
        *extra_lines,
        "boot: network",
    ])


def expect_lines(name, serial, lines):
    for line in lines:
        if line not in serial.splitlines():
            raise rig.Failure(f"{name}: no line {line!r} on the serial port:\n{serial!r}")


def refused(args, work):
    directory = os.path.join(work, "refused")
    os.makedirs(directory)
    serial = network_boot(args, directory, bytes(100))
    expect_lines("refused", serial, [
        # A file no longer than iPXE's first piece tells no size of its own.
        f"qvtpxe 1.00: {FETCHED} through iPXE, size not given",
        "qvtpxe: 100 bytes read",
        f"qvtpxe: {FETCHED}: shorter than the 513-byte image header",
        f"qvtpxe: {FETCHED}: not a boot image this program boots",
        "qvtpxe: nothing booted; back to the network ROM",
    ])


def booted(args, work):
    directory = os.path.join(work, "booted")
    os.makedirs(directory)
    diskette = os.path.join(directory, "source.img")
    rig.freedos_diskette(diskette, 1440, ["ECHO qvt-ran>COM1", "MEMMAP>COM1", "QUIT 5"],
                         [os.path.join(args.tools, "QUIT.COM"), os.path.join(args.tools, "MEMMAP.COM")])
    image = os.path.join(directory, "BOOT.QVT")
    rig.capture(args.qvtboot, diskette, image)
    with open(image, "rb") as f:
        image_bytes = f.read()
    # What Bochs's BIOS alone leaves of base memory, booting the same
    # diskette from its drive without a network card.
    alone = os.path.join(directory, "alone")
    os.makedirs(alone)
    reference = bochs(alone, [f"floppya: 1_44={diskette}, status=inserted", "boot: floppy"])
    serial = network_boot(args, directory, image_bytes)
    expect_lines("booted", serial, [
        f"qvtpxe 1.00: {FETCHED}, {len(image_bytes):,} bytes through iPXE",
        "qvtpxe: booting A: from a RAM diskette of 1,440 KiB",
        "qvt-ran",
    ])
    rig.check_base(serial, rig.base_report(reference), args.pxe)


def hard_disk_line(path):
    cylinders, heads, sectors = checks.HARD_DISK_GEOMETRY
    return f"ata0-master: type=disk, path={path}, mode=flat, cylinders={cylinders}, heads={heads}, spt={sectors}"


def diskette_drive(args, work):
    """The INT 13h probes (diskette_checks.py) on Bochs's BIOS, with a hard
    disk: the same answers as on QEMU, the refusals as Bochs's BIOS gives
    them for its own diskette drive."""
    directory, image, diskette = checks.probe_image(args, work, "drive")
    hd = checks.hard_disk(os.path.join(directory, "hd.img"))
    with open(image, "rb") as f:
        image_bytes = f.read()
    serial = network_boot(args, directory, image_bytes, [hard_disk_line(hd)])
    own = checks.own_drive_diskette(args, work, "drive-own-drive")
    reference = bochs(os.path.dirname(own), [f"floppya: 1_44={own}, status=inserted", hard_disk_line(hd), "boot: floppy"])
    with open(hd, "rb") as f:
        faults = checks.check_report(serial, diskette, reference, hard_disk_bytes=f.read(checks.SECTOR))
    if faults:
        raise rig.Failure("bochs drive:\n  " + "\n  ".join(faults) + f"\nserial port:\n{serial}")


def memory_manager(args, work):
    """DOS in virtual-8086 mode under HimemX and Jemm386 reads A: byte for
    byte on Bochs too."""
    directory, image, diskette = checks.manager_image(args, work, "jemm386", "jemm386")
    with open(image, "rb") as f:
        serial = network_boot(args, directory, f.read())
    faults = checks.check_manager_report(serial, diskette, "jemm386")
    if faults:
        raise rig.Failure("bochs jemm386:\n  " + "\n  ".join(faults) + f"\nserial port:\n{serial}")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--pxe", required=True)
    parser.add_argument("--qvtboot", required=True)
    parser.add_argument("--qvtimage", required=True)
    parser.add_argument("--tools", required=True, help="QUIT.COM and MEMMAP.COM")
    parser.add_argument("--keep", action="store_true")
    args = parser.parse_args()
    work = tempfile.mkdtemp(prefix="qvt-bochs-netboot.")
    args.probes = checks.build_probes(work)
    failed = []
    cases = [refused, booted, diskette_drive]
    if checks.memory_managers("bochs memory manager"):
        cases.append(memory_manager)
    elif os.environ.get("CI"):
        failed.append("memory_manager")
    failed += rig.run_cases([(case.__name__, case, (args, work)) for case in cases], len(cases), "bochs-")
    return rig.end_run(work, failed, args.keep, "bochs netboot")


if __name__ == "__main__":
    sys.exit(main())
