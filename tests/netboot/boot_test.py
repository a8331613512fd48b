#!/usr/bin/env python3
"""Diskless QEMU PCs boot BOOT.QVT images through qvtpxe.0.

  python3 tests/netboot/boot_test.py --pxe build-pxe/qvtpxe.0 --pxe-packets build-pxe/qvtpxe-packets.0
      --pxe-tftp build-pxe/qvtpxe-tftp.0
      --pxe-e801 build-pxe/qvtpxe-e801.0 --pxe-88 build-pxe/qvtpxe-88.0
      --qvtboot build/qvtboot
      --qvtimage build/qvtimage --tools DIR [--jobs N] [--keep]

Each good boot: a FreeDOS diskette of one size, captured by qvtboot, served
beside qvtpxe.0 by QEMU's TFTP server on one emulated network card. Its
AUTOEXEC.BAT reports the memory map on the serial port and waits; memory is
dumped, and the diskette found in it must equal `qvtimage restore`'s
diskette of the image byte for byte and lie where E820h, E801h and 88h
report no usable memory. Then DOS writes a file to A:, which must be in the
RAM diskette of a second dump, and QUIT ends QEMU with status 11.

Each bad image or server: a message on the screen (and its serial copy),
back to the ROM, QEMU ends with status 0 and DOS never starts.

DOS's base memory (INT 12h, and the top of its memory) must be what a diskette
boot without the network ROM shows less the disk handler's block, and the
card's interrupt masked at the PIC.

Also: the build that takes iPXE's file interface as missing (the TFTP path
of every other ROM: a boot, a missing image, chains from a script), the
build that reads by TFTP packets only (an odd-sized image, and a
missing one), the builds that take E820h, and E801h too, as missing (the
diskette hidden from E801h and 88h all the same), and the README's route without qvtpxe.0 (the image restored,
then memdisk from pxelinux and from an iPXE script).

Boots run --jobs at a time (default 4). Exit status 0 when every case holds;
1 otherwise. Prints a SKIP line and ends with 0 when the FreeDOS files are
missing outside CI (where CI is set, that fails)."""
import os
import shutil
import struct
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import netboot_rig as rig  # noqa: E402

QUIT_STATUS = rig.QUIT_STATUS
ALIGNMENT = 4096          # the diskette's placement
BOOT_FILE = "dos/qvtpxe.0"
IMAGE_NAME = "dos/BOOT.QVT"
HEADER = 513
RECORD = 32

GOOD_AUTOEXEC = [
    "ECHO qvt-ran>COM1",
    "MEMMAP>COM1",
    "ECHO qvt-ready>COM1",
    "PAUSE",
    "ECHO written-on-a>A:\\W.TXT",
    "ECHO qvt-wrote>COM1",
    "PAUSE",
    "QUIT 5",
]
# Sizes and cards: every diskette size, every card.
GOOD_BOOTS = [(360, "e1000"), (720, "rtl8139"), (1200, "pcnet"), (1440, "virtio-net-pci"), (2880, "e1000")]
# INT 13h for drive 00h by size: 08h's BL (the BIOS drive type), CX (last
# cylinder, sectors per track) and DX (last head, one drive), then 15h's AH
# (a diskette drive without change line).
DISK_ANSWERS = {360: "DISK 0001 2709 0101 0001", 720: "DISK 0003 4F09 0101 0001",
                1200: "DISK 0002 4F0F 0101 0001", 1440: "DISK 0004 4F12 0101 0001",
                2880: "DISK 0006 4F24 0101 0001"}


def serve(work, name, pxe, image_bytes=None):
    tftp = os.path.join(work, name, "tftp")
    os.makedirs(os.path.join(tftp, "dos"))
    shutil.copy(pxe, os.path.join(tftp, BOOT_FILE))
    if image_bytes is not None:
        with open(os.path.join(tftp, IMAGE_NAME), "wb") as f:
            f.write(image_bytes)
    return tftp


def good_boot(args, work, kib, nic, pxe=None, name=None):
    name = name or f"good-{kib}-{nic}"
    os.makedirs(os.path.join(work, name))
    diskette = os.path.join(work, name, "source.img")
    # An odd count of bytes in a file and in the image: the block moves
    # move words.
    odd = os.path.join(work, name, "ODD.BIN")
    with open(odd, "wb") as f:
        f.write(bytes(range(256)) * 4 + b"\x5a")
    rig.freedos_diskette(diskette, kib, GOOD_AUTOEXEC, [os.path.join(args.tools, "QUIT.COM"),
                                                        os.path.join(args.tools, "MEMMAP.COM"), odd])
    image = os.path.join(work, name, "BOOT.QVT")
    rig.capture(args.qvtboot, diskette, image)
    expected = rig.restore(args.qvtimage, image, os.path.join(work, name, "restored.img"))
    with open(image, "rb") as f:
        image_bytes = f.read()
    if len(image_bytes) % 2 == 0:
        raise rig.Failure(f"{name}: the image has an even size; the odd tail goes untested")
    tftp = serve(work, name, pxe or args.pxe, image_bytes)
    boot = rig.Boot(work, name, tftp, BOOT_FILE, nic=nic)
    try:
        boot.wait_serial("qvt-ready")
        # iPXE's file interface fetches BOOT.QVT beside the program; the
        # builds without it ask the ROM's TFTP for it beside the boot file.
        if pxe in (args.pxe_packets, args.pxe_tftp):
            banner = f"qvtpxe 1.00: {IMAGE_NAME}, {len(image_bytes):,} bytes from 10.0.2.2"
        else:
            banner = f"qvtpxe 1.00: BOOT.QVT, {len(image_bytes):,} bytes through iPXE"
        if banner not in boot.serial():
            raise rig.Failure(f"{name}: no banner {banner!r}:\n{boot.serial()}")
        if DISK_ANSWERS[kib] not in boot.serial():
            raise rig.Failure(f"{name}: INT 13h did not answer {DISK_ANSWERS[kib]!r}:\n{boot.serial()}")
        memory = boot.memory()
        at = memory.find(expected)
        if at < 0:
            raise rig.Failure(f"{name}: restore's diskette is nowhere in memory")
        if at % ALIGNMENT != 0 or at < 1024 * 1024:
            raise rig.Failure(f"{name}: the diskette lies at {at:#x}, not on a page in extended memory")
        rig.check_hidden(boot.serial(), at, at + len(expected))
        rig.check_base(boot.serial(), args.base, pxe or args.pxe)
        irq = boot.card_irq()
        if not rig.pic_masks(boot.serial()) >> irq & 1:
            raise rig.Failure(f"{name}: the card's IRQ {irq} is unmasked at the PIC after the boot:\n{boot.serial()}")
        # A continuation value the hook keeps for itself, asked before it gave
        # it, is the BIOS's to refuse, not an entry made up.
        if "E820 UNASKED 1" not in boot.serial():
            raise rig.Failure(f"{name}: E820h answered a continuation value it never gave:\n{boot.serial()}")
        boot.press_key()
        boot.wait_serial("qvt-wrote")
        written = os.path.join(work, name, "written.img")
        with open(written, "wb") as f:
            f.write(boot.memory()[at:at + len(expected)])
        text = rig.run(["mtype", "-i", written, "::W.TXT"], env=rig.MTOOLS_ENV)
        if text.strip() != "written-on-a":
            raise rig.Failure(f"{name}: W.TXT in the RAM diskette holds {text!r}")
        boot.press_key()
        status = boot.wait_end()
        if status != QUIT_STATUS:
            raise rig.Failure(f"{name}: QEMU ended with {status}, not {QUIT_STATUS} through QUIT")
    finally:
        boot.kill()


def image_of(args, work, kib, big_file=0):
    """A FreeDOS image of the given size, made once per size, with a file of
    big_file bytes beside the system."""
    path = os.path.join(work, f"IMAGE{kib}-{big_file}.QVT")  # qvtboot names images in capitals
    if not os.path.exists(path):
        diskette = os.path.join(work, f"image-{kib}-{big_file}.img")
        files = [os.path.join(args.tools, "QUIT.COM")]
        if big_file:
            files.append(os.path.join(work, f"big-{big_file}.bin=BIG.BIN"))
            with open(files[-1].partition("=")[0], "wb") as f:
                f.write(bytes(i * 7 % 251 for i in range(big_file)))
        rig.freedos_diskette(diskette, kib, ["ECHO qvt-ran>COM1", "QUIT 5"], files)
        rig.capture(args.qvtboot, diskette, path)
    with open(path, "rb") as f:
        return f.read()


def record(name, size):
    base, _, extension = name.partition(".")
    fields = base.ljust(8).encode() + extension.ljust(3).encode()
    return fields + bytes([0x20]) + bytes(10) + struct.pack("<HHHI", 0, 0x21, 0, size)


def first_record_size(image, size):
    return image[:HEADER + 28] + struct.pack("<I", size) + image[HEADER + 32:]


def geometry(image, sectors_per_track, heads):
    """The image with its boot sector's geometry replaced."""
    return image[:24] + struct.pack("<HH", sectors_per_track, heads) + image[28:]


# Each: its name, the image served (None: no file), the message expected,
# the PC's memory in MiB.
def bad_cases(args, work):
    image = image_of(args, work, 1440)
    small = image_of(args, work, 360)
    big_file = 400 * 1024
    return [
        ("missing", None, "BOOT.QVT: cannot open it: no such file on the server"),
        ("shorter-than-header", image[:100], "shorter than the 513-byte image header"),
        ("cut-inside-record", image[:HEADER + 10], "cut short inside the record of file 1"),
        ("bad-signature", image[:510] + b"\x00\x00" + image[512:], "no 55 AA signature"),
        ("record-past-end", first_record_size(image, len(image)), "file 1 runs past the end of the image"),
        ("directory-record", image[:HEADER + 11] + b"\x10" + image[HEADER + 12:], "is no file a capture writes"),
        # One sector a track, one head: 2,880 cylinders, past the 1,024 of
        # INT 13h's CHS, so DOS could not reach the end of the diskette.
        ("too-many-cylinders", geometry(image, 1, 1), "needs 2,880 cylinders, more than INT 13h addresses"),
        ("larger-than-diskette", small + record("BIG.DAT", big_file) + bytes(big_file),
         "clusters, the diskette has"),
        # 4 MiB: room for the image at 1 MiB, none for its diskette above it.
        ("too-little-memory", image_of(args, work, 1440, 1200 * 1024),
         "too little memory: the image and its diskette need", 4),
    ]


def bad_boot(args, work, name, image_bytes, message, memory_mib=rig.MEMORY_MIB, pxe=None):
    tftp = serve(work, name, pxe or args.pxe, image_bytes)
    boot = rig.Boot(work, name, tftp, BOOT_FILE, memory_mib=memory_mib)
    try:
        status = boot.wait_end()
        serial = boot.serial()
        if status != rig.GAVE_UP:
            raise rig.Failure(f"{name}: QEMU ended with {status}, not {rig.GAVE_UP} after a return to the ROM:\n"
                              f"{serial}")
        for text in (message, "nothing booted; back to the network ROM"):
            if text not in serial:
                raise rig.Failure(f"{name}: no {text!r} on the screen:\n{serial}")
        if "qvt-ran" in serial or "booting A:" in serial:
            raise rig.Failure(f"{name}: the image was booted:\n{serial}")
    finally:
        boot.kill()


# The route without qvtpxe.0, as the README gives it: the image restored to a
# diskette image, booted by memdisk from pxelinux or from an iPXE script.
PXELINUX_CONFIG = """DEFAULT dos
LABEL dos
  KERNEL memdisk
  INITRD floppy.img
  APPEND floppy raw
"""
IPXE_SCRIPT = """#!ipxe
kernel memdisk floppy raw
initrd floppy.img
boot
"""
SYSLINUX_FILES = {"pxelinux.0": "/usr/lib/PXELINUX/pxelinux.0",
                  "ldlinux.c32": "/usr/lib/syslinux/modules/bios/ldlinux.c32",
                  "memdisk": "/usr/lib/syslinux/memdisk"}


def memdisk_boot(args, work, name, bootfile):
    tftp = os.path.join(work, name, "tftp")
    os.makedirs(os.path.join(tftp, "pxelinux.cfg"))
    image = os.path.join(work, name, "BOOT.QVT")
    with open(image, "wb") as f:
        f.write(image_of(args, work, 1440))
    rig.restore(args.qvtimage, image, os.path.join(tftp, "floppy.img"))
    for target, source in SYSLINUX_FILES.items():
        shutil.copy(source, os.path.join(tftp, target))
    with open(os.path.join(tftp, "pxelinux.cfg", "default"), "w") as f:
        f.write(PXELINUX_CONFIG)
    with open(os.path.join(tftp, "boot.ipxe"), "w") as f:
        f.write(IPXE_SCRIPT)
    boot = rig.Boot(work, name, tftp, bootfile)
    try:
        status = boot.wait_end()
        if status != QUIT_STATUS or "qvt-ran" not in boot.serial():
            raise rig.Failure(f"{name}: QEMU ended with {status}; serial port:\n{boot.serial()}")
    finally:
        boot.kill()


# Chained from an iPXE script at the TFTP root, with BOOT.QVT both at the
# root and beside the program in dos/: iPXE hands a chained program the DHCP
# answer it had, which names the script, but opens a relative name through
# its file interface against the URI the program came from, so BOOT.QVT is
# the one in dos/. The build without the interface has only the DHCP answer:
# only a name the script gives (the boot file set for the card) reaches dos/.
# Each: its name, the script's lines, the image expected to boot, the line
# that says which image and why, the program (None: qvtpxe.0).
UNDIONLY = "/usr/lib/ipxe/undionly.kpxe"
CHAIN_CASES = [
    ("chain-script", ["chain dos/qvtpxe.0"], "dos",
     "qvtpxe: BOOT.QVT: beside this program, at the URI iPXE fetched it from", None),
    ("chain-command-line", ["chain dos/qvtpxe.0 dos/BOOT.QVT"], "dos",
     "qvtpxe: dos/BOOT.QVT: named on iPXE's command line", None),
    ("chain-card-filename", ["set net0/filename dos/qvtpxe.0", "chain dos/qvtpxe.0"], "dos",
     "qvtpxe: BOOT.QVT: beside this program, at the URI iPXE fetched it from", None),
    # "ro" alone on the line is the write protection, never an image's name.
    ("chain-ro-alone", ["chain dos/qvtpxe.0 ro"], "dos",
     "qvtpxe: BOOT.QVT: beside this program, at the URI iPXE fetched it from", None),
    # iPXE over the ROM's own UNDI driver, as on a vendor ROM: the card's ROM
    # runs the script, which chains undionly.kpxe, which runs it again.
    ("chain-undionly", ["iseq ${net0/chip} undionly || chain undionly.kpxe", "chain dos/qvtpxe.0"],
     "dos", "qvtpxe: BOOT.QVT: beside this program, at the URI iPXE fetched it from", None),
    ("tftp-chain-script", ["chain dos/qvtpxe.0"], "root",
     "qvtpxe: BOOT.QVT: beside the boot file tftp-chain-script.ipxe of the DHCP answer", "tftp"),
    ("tftp-chain-card-filename", ["set net0/filename dos/qvtpxe.0", "chain dos/qvtpxe.0"], "dos",
     "qvtpxe: dos/BOOT.QVT: beside the boot file dos/qvtpxe.0 of the DHCP answer", "tftp"),
]
UNDIONLY_SECONDS = 180  # undionly's own DHCP over QEMU's network is slow


def chained_packets(args, work):
    """What iPXE tells a program it chains from a script, the ground the
    chain cases stand on: the cached answers still name the script, `set
    filename` leaves them so, option 224 set before `chain` is in them, and
    chain's further words are the command line of iPXE's own call."""
    name = "chain-packets"
    tftp = os.path.join(work, name, "tftp")
    os.makedirs(os.path.join(tftp, "dos"))
    shutil.copy(os.path.join(args.tools, "pxeprobe.0"), os.path.join(tftp, "dos", "pxeprobe.0"))
    with open(os.path.join(tftp, "probe.ipxe"), "w") as f:
        f.write("#!ipxe\nset filename dos/pxeprobe.0\nset 224:string dos/X.QVT\nchain dos/pxeprobe.0 two words\n")
    boot = rig.Boot(work, name, tftp, "probe.ipxe")
    try:
        status = boot.wait_end()
        packets, command_line = {}, None
        for line in boot.serial().splitlines():
            words = line.split()
            if len(words) == 4 and words[0] == "PACKET":
                packets[words[1]] = bytes.fromhex(words[3])
            elif words[:1] == ["CMDLINE"]:
                command_line = bytes.fromhex(words[1]) if len(words) > 1 and words[1] != "none" else None
        for kind in ("2", "3"):
            packet = packets.get(kind, b"")
            boot_file = packet[108:236].split(b"\0")[0]
            if boot_file != b"probe.ipxe" or b"\xe0\x09dos/X.QVT" not in packet[240:]:
                raise rig.Failure(f"{name}: cached packet {kind} names {boot_file!r}, with option 224 "
                                  f"{b'dos/X.QVT' in packet}; status {status}:\n{boot.serial()}")
        if command_line is None or command_line.split(b"\0")[0] != b"two words":
            raise rig.Failure(f"{name}: iPXE's command line is {command_line!r}")
    finally:
        boot.kill()


def marked_image(args, work, where):
    path = os.path.join(work, f"MARKED-{where.upper()}.QVT")  # qvtboot names images in capitals
    if not os.path.exists(path):
        diskette = os.path.join(work, f"marked-{where}.img")
        rig.freedos_diskette(diskette, 1440, [f"ECHO qvt-ran-{where}>COM1", "QUIT 5"],
                             [os.path.join(args.tools, "QUIT.COM")])
        rig.capture(args.qvtboot, diskette, path)
    return path


def chain_boot(args, work, name, lines, expected, source, build):
    tftp = serve(work, name, args.pxe_tftp if build == "tftp" else args.pxe)
    shutil.copy(marked_image(args, work, "dos"), os.path.join(tftp, IMAGE_NAME))
    shutil.copy(marked_image(args, work, "root"), os.path.join(tftp, "BOOT.QVT"))
    if os.path.exists(UNDIONLY):
        shutil.copy(UNDIONLY, tftp)
    with open(os.path.join(tftp, f"{name}.ipxe"), "w") as f:
        f.write("#!ipxe\n" + "".join(line + "\n" for line in lines))
    boot = rig.Boot(work, name, tftp, f"{name}.ipxe")
    try:
        seconds = UNDIONLY_SECONDS if "undionly" in name else rig.BOOT_SECONDS
        status = boot.wait_end(seconds)
        serial = boot.serial()
        if status != QUIT_STATUS or f"qvt-ran-{expected}" not in serial:
            raise rig.Failure(f"{name}: QEMU ended with {status}, not the {expected} image's QUIT:\n{serial}")
        if source not in serial:
            raise rig.Failure(f"{name}: no {source!r} on the screen:\n{serial}")
    finally:
        boot.kill()


def main():
    parser = rig.arguments("QUIT.COM and MEMMAP.COM")
    parser.add_argument("--pxe-packets", required=True, help="the build that reads by TFTP packets only")
    parser.add_argument("--pxe-tftp", required=True, help="the build that takes iPXE's file interface as missing")
    parser.add_argument("--pxe-e801", required=True, help="the build that takes E820h as missing")
    parser.add_argument("--pxe-88", required=True, help="the build that takes E820h and E801h as missing")
    args = parser.parse_args()
    missing = rig.freedos_missing("netboot", "netboot boots")
    if missing is not None:
        return missing
    work = tempfile.mkdtemp(prefix="qvt-netboot.")
    # What the BIOS alone leaves of base memory, without a network ROM.
    reference = os.path.join(work, "reference.img")
    rig.freedos_diskette(reference, 1440, ["MEMMAP>COM1", "QUIT 5"],
                         [os.path.join(args.tools, "QUIT.COM"), os.path.join(args.tools, "MEMMAP.COM")])
    args.base = rig.base_report(rig.floppy_report(work, reference))
    cases = [(f"good-{kib}-{nic}", good_boot, (args, work, kib, nic)) for kib, nic in GOOD_BOOTS]
    cases += [(case[0], bad_boot, (args, work, *case)) for case in bad_cases(args, work)]
    cases += [("memdisk-pxelinux", memdisk_boot, (args, work, "memdisk-pxelinux", "pxelinux.0")),
              ("memdisk-ipxe", memdisk_boot, (args, work, "memdisk-ipxe", "boot.ipxe"))]
    cases.append(("chain-packets", chained_packets, (args, work)))
    for where in ("dos", "root"):  # made once, before the boots share them
        marked_image(args, work, where)
    for name, lines, expected, source, build in CHAIN_CASES:
        if "undionly" in name and not os.path.exists(UNDIONLY):
            print(f"SKIP {name}: no {UNDIONLY} (Debian package ipxe)")
            continue
        cases.append((name, chain_boot, (args, work, name, lines, expected, source, build)))
    # The packet-by-packet path of ROMs without a working one-call read.
    cases += [("packets-1440", good_boot, (args, work, 1440, "e1000", args.pxe_packets, "packets-1440")),
              ("packets-missing", bad_boot, (args, work, "packets-missing", None, "cannot get its size",
                                             rig.MEMORY_MIB, args.pxe_packets))]
    # The TFTP path of every ROM but iPXE: the image beside the boot file,
    # and a missing one.
    cases += [("tftp-1440", good_boot, (args, work, 1440, "e1000", args.pxe_tftp, "tftp-1440")),
              ("tftp-missing", bad_boot, (args, work, "tftp-missing", None, "cannot get its size: no such file",
                                          rig.MEMORY_MIB, args.pxe_tftp))]
    # The memory plan on a BIOS without E820h, and without E801h too.
    cases += [("without-e820", good_boot, (args, work, 1440, "e1000", args.pxe_e801, "without-e820")),
              ("without-e820-e801", good_boot, (args, work, 720, "e1000", args.pxe_88, "without-e820-e801"))]
    cases = [case for case in cases if args.only is None or args.only in case[0]]
    failed = rig.run_cases(cases, args.jobs)
    return rig.end_run(work, failed, args.keep, "netboot")


if __name__ == "__main__":
    sys.exit(main())
