"""The time of a network boot through qvtpxe.0, split at the boot program's
own lines on the serial port:

    ROM         QEMU's start to the banner: the BIOS, the network ROM's DHCP
                and its load of qvtpxe.0 (fixed: the same for any image)
    qvtpxe.0    the banner to "booting A:": the image's size, its fetch into
                extended memory, the check and the RAM diskette
    to DOS      "booting A:" to the AUTOEXEC.BAT's first line: the ROM's
                unload and FreeDOS's boot from the RAM diskette

    python3 bench/netboot_run.py [ROUNDS]     # default 5; about 10 s a round

Two images, each booted ROUNDS times (one PC at a time, so that no boot waits
for another's CPU) from QEMU's own TFTP server: a FreeDOS diskette with only
its system files (about 110 KB), and one filled to 1.3 MB with a file beside
them. Figures are medians, in seconds, read from the host's clock at the
moment each line appears in the serial file (polled every 5 ms). Takes
build/qvtboot and build-pxe/qvtpxe.0 (or $QVTBOOT, $QVT_PXE)."""
import os
import shutil
import statistics
import sys
import tempfile
import time

ROOT = os.path.abspath(os.path.join(os.path.dirname(__file__), ".."))
sys.path.insert(0, os.path.join(ROOT, "tests", "netboot"))
import netboot_rig as rig  # noqa: E402

POLL_SECONDS = 0.005
MARKS = ("qvtpxe 1.00:", "booting A:", "qvt-ran")


def one_boot(work, tftp, round_number):
    boot = rig.Boot(work, f"bench{round_number}", tftp, "dos/qvtpxe.0")
    seen = {}
    try:
        while len(seen) < len(MARKS):
            text = boot.serial()
            for mark in MARKS:
                if mark not in seen and mark in text:
                    seen[mark] = time.time() - boot.started
            if boot.process.poll() is not None and len(seen) < len(MARKS):
                raise rig.Failure(f"the boot ended before {set(MARKS) - set(seen)}:\n{text}")
            if time.time() - boot.started > rig.BOOT_SECONDS:
                raise rig.Failure(f"no boot in {rig.BOOT_SECONDS} s:\n{text}")
            time.sleep(POLL_SECONDS)
        boot.wait_end()
    finally:
        boot.kill()
    return seen[MARKS[0]], seen[MARKS[1]] - seen[MARKS[0]], seen[MARKS[2]] - seen[MARKS[1]]


def main():
    rounds = int(sys.argv[1]) if len(sys.argv) > 1 else 5
    qvtboot = os.environ.get("QVTBOOT", os.path.join(ROOT, "build", "qvtboot"))
    pxe = os.environ.get("QVT_PXE", os.path.join(ROOT, "build-pxe", "qvtpxe.0"))
    work = tempfile.mkdtemp(prefix="qvt-netboot-bench.")
    try:
        quit_com = os.path.join(work, "QUIT.COM")
        rig.run(["bash", os.path.join(ROOT, "tests", "dos", "tools", "build.sh"), os.path.join(work, "tools")])
        shutil.copy(os.path.join(work, "tools", "QUIT.COM"), quit_com)
        big = os.path.join(work, "BIG.BIN")
        with open(big, "wb") as f:
            f.write(bytes(i * 7 % 251 for i in range(1200 * 1024)))
        print(f"{'image':<22} {'bytes':>10} {'ROM':>7} {'qvtpxe.0':>9} {'to DOS':>7} {'total':>7}")
        for label, files in (("system files only", [quit_com]), ("filled to 1.3 MB", [quit_com, big])):
            tftp = os.path.join(work, label.replace(" ", "-"), "tftp")
            os.makedirs(os.path.join(tftp, "dos"))
            diskette = os.path.join(work, "source.img")
            rig.freedos_diskette(diskette, 1440, ["ECHO qvt-ran>COM1", "QUIT 5"], files)
            image = os.path.join(tftp, "dos", "BOOT.QVT")
            rig.capture(qvtboot, diskette, image)
            shutil.copy(pxe, os.path.join(tftp, "dos", "qvtpxe.0"))
            times = [one_boot(work, tftp, r) for r in range(rounds)]
            rom, program, dos = (statistics.median(t[i] for t in times) for i in range(3))
            print(f"{label:<22} {os.path.getsize(image):>10,} {rom:>7.2f} {program:>9.2f} {dos:>7.2f} "
                  f"{rom + program + dos:>7.2f}")
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
