#!/usr/bin/env python3
"""The RAM diskette is a diskette drive to a boot disk that asks more of one
than FreeDOS does: diskless QEMU PCs (pc and q35, each with a hard disk)
boot a FreeDOS image through qvtpxe.0 whose AUTOEXEC.BAT runs the probes of
tests/netboot/probes (diskette_checks.py says what each must show):

  drive-MACHINE        DISKREAD H reads the whole diskette behind a hook that
                       halts the PC at INT 15h 87h, as the Windows startup
                       disks do, byte for byte as `qvtimage restore` makes
                       it, each read taking at most 32 bytes of the caller's
                       stack; every INT 13h function answered as a diskette
                       BIOS answers, registers kept; the refusals the same
                       as the PC's own BIOS gives for its diskette drive (the
                       same probes booted from it); the equipment word, the
                       hard disk count and drive 80h as the BIOS has them;
                       the A20 gate as the ROM left it to a boot program
                       (tests/netboot/pxeprobe.s); NESTED's calls from a timer
                       hook while the handler runs, answered on the handler's
                       own stack, the reads they interrupted whole
  write-protected      chained from iPXE with "ro": writes refused with 03h,
                       the diskette unchanged
  a20-off              started with the A20 gate off (tests/netboot/a20off.s),
                       DOS finds it off
  MANAGER-MACHINE      CONFIG.SYS loads HimemX, HimemX and Jemm386, or JemmEx
                       (../shared/dos/memmgr, read from there): DOS reads the
                       whole diskette and a file from A: byte for byte, in
                       virtual-8086 mode under Jemm (CPUSTAT says so)

  python3 tests/netboot/diskette_drive_test.py --pxe build-pxe/qvtpxe.0
      --qvtboot build/qvtboot --qvtimage build/qvtimage --tools DIR [--jobs N] [--only TEXT]

Exit status 0 when every case holds, 1 otherwise."""
import os
import shutil
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import diskette_checks as checks  # noqa: E402
import netboot_rig as rig  # noqa: E402

BOOT_FILE = "dos/qvtpxe.0"
IMAGE_NAME = "dos/BOOT.QVT"
MACHINES = ("pc", "q35")
MANAGER_MIB = 64


def hard_disk_drive(machine, path):
    if machine == "pc":
        return ["-drive", f"file={path},if=ide,format=raw"]
    return ["-drive", f"file={path},if=none,id=hd0,format=raw", "-device", "ide-hd,drive=hd0,bus=ide.0"]


def serve(directory, image, pxe, script=None):
    tftp = os.path.join(directory, "tftp")
    os.makedirs(os.path.join(tftp, "dos"))
    shutil.copy(image, os.path.join(tftp, IMAGE_NAME))
    shutil.copy(pxe, os.path.join(tftp, BOOT_FILE))
    if script is None:
        return tftp, BOOT_FILE
    with open(os.path.join(tftp, "boot.ipxe"), "w") as f:
        f.write("#!ipxe\n" + script + "\n")
    return tftp, "boot.ipxe"


def net_report(directory, name, tftp, bootfile, machine="pc", extra=(), memory_mib=rig.MEMORY_MIB):
    boot = rig.Boot(directory, name, tftp, bootfile, machine=machine, extra=extra, memory_mib=memory_mib)
    try:
        status = boot.wait_end()
        if status != rig.QUIT_STATUS:
            raise rig.Failure(f"{name}: QEMU ended with {status}, not through QUIT:\n{boot.serial()}")
        return boot.serial()
    finally:
        boot.kill()


def entry_a20(args, directory, machine):
    """The A20 gate as the network ROM starts a boot program."""
    tftp = os.path.join(directory, "probe-tftp")
    os.makedirs(tftp)
    shutil.copy(os.path.join(args.tools, "pxeprobe.0"), tftp)
    boot = rig.Boot(directory, "pxeprobe", tftp, "pxeprobe.0", machine=machine)
    try:
        boot.wait_end()
        for line in boot.serial().splitlines():
            if line.startswith("A20 "):
                return line.split()[1]
        raise rig.Failure(f"{directory}: the PXE probe wrote no A20 line:\n{boot.serial()}")
    finally:
        boot.kill()


def fail_on(name, faults, serial):
    if faults:
        raise rig.Failure(f"{name}:\n  " + "\n  ".join(faults) + f"\nserial port:\n{serial}")


def drive_case(args, work, machine):
    name = f"drive-{machine}"
    directory, image, diskette = checks.probe_image(args, work, name)
    hd = checks.hard_disk(os.path.join(directory, "hd.img"))
    with open(hd, "rb") as f:
        hd_bytes = f.read(checks.SECTOR)
    extra = hard_disk_drive(machine, hd)
    tftp, bootfile = serve(directory, image, args.pxe)
    serial = net_report(directory, name, tftp, bootfile, machine, extra)
    own = checks.own_drive_diskette(args, work, f"{name}-own-drive")
    reference = rig.floppy_report(directory, own, machine=machine, extra=extra)
    faults = checks.check_report(serial, diskette, reference, hard_disk_bytes=hd_bytes)
    found = entry_a20(args, directory, machine)
    dos = checks.parse(serial)[3].get("A20", ["?"])[0]
    if dos != found:
        faults.append(f"DOS finds the A20 gate {dos}, the ROM started the boot program with it {found}")
    fail_on(name, faults, serial)


def a20_off_case(args, work):
    """Started with the A20 gate off (tests/netboot/a20off.s loads qvtpxe.0
    so), the diskette boots with it off, though the ROM's calls switch it
    on."""
    name = "a20-off"
    directory, image, _ = checks.probe_image(args, work, name, ["PCSTATE>COM1", "QUIT 5"])
    tftp, _ = serve(directory, image, args.pxe)
    shutil.copy(os.path.join(args.tools, "a20off.0"), os.path.join(tftp, "dos"))
    serial = net_report(directory, name, tftp, "dos/a20off.0")
    dos = checks.parse(serial)[3].get("A20", ["?"])[0]
    fail_on(name, [] if dos == "0" else [f"DOS finds the A20 gate {dos}, not off as qvtpxe.0 found it"], serial)


def write_protected_case(args, work):
    name = "write-protected"
    directory, image, diskette = checks.probe_image(args, work, name)
    tftp, bootfile = serve(directory, image, args.pxe, f"chain {BOOT_FILE} {IMAGE_NAME} ro")
    serial = net_report(directory, name, tftp, bootfile)
    faults = checks.check_report(serial, diskette, write_protected=True)
    if "qvtpxe: A: is write-protected (\"ro\" on iPXE's command line)" not in serial:
        faults.append("the screen does not say A: is write-protected")
    fail_on(name, faults, serial)


def manager_case(args, work, manager, machine):
    name = f"{manager}-{machine}"
    directory, image, diskette = checks.manager_image(args, work, name, manager)
    tftp, bootfile = serve(directory, image, args.pxe)
    serial = net_report(directory, name, tftp, bootfile, machine, memory_mib=checks.MANAGER_MIB)
    fail_on(name, checks.check_manager_report(serial, diskette, manager), serial)


def main():
    args = rig.arguments("QUIT.COM, pxeprobe.0 and a20off.0").parse_args()
    work = tempfile.mkdtemp(prefix="qvt-diskette-drive.")
    args.probes = checks.build_probes(work)
    cases = [(f"drive-{m}", drive_case, (args, work, m)) for m in MACHINES]
    cases.append(("write-protected", write_protected_case, (args, work)))
    cases.append(("a20-off", a20_off_case, (args, work)))
    missing = []
    if checks.memory_managers("memory managers"):
        cases += [(f"{g}-{m}", manager_case, (args, work, g, m)) for g in checks.MANAGERS for m in MACHINES]
    elif os.environ.get("CI"):
        missing.append("memory managers")
    cases = [case for case in cases if args.only is None or args.only in case[0]]
    failed = missing + rig.run_cases(cases, args.jobs)
    return rig.end_run(work, failed, args.keep, "diskette drive")


if __name__ == "__main__":
    sys.exit(main())
