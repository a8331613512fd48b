"""The machinery of the network boot tests: FreeDOS diskettes captured into
BOOT.QVT images, a diskless QEMU PC booting one through qvtpxe.0 from QEMU's
own DHCP and TFTP server (restrict=on: no packet leaves QEMU), its serial
port read as it runs, its memory dumped and its keyboard pressed through QMP.

Every boot ends: a batch file's QUIT through isa-debug-exit (status 2N+1),
the boot program giving up (status 0: -boot reboot-timeout=0 and -no-reboot
end QEMU when the ROM finds nothing more to boot), or the time-out."""
import argparse
import concurrent.futures
import json
import os
import shutil
import socket
import subprocess
import sys
import time
import traceback

ROOT = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))
MTOOLS_ENV = dict(os.environ, MTOOLS_SKIP_CHECK="1", MTOOLS_NO_VFAT="1")
MEMORY_MIB = 32
BOOT_SECONDS = 600  # a boot ends by what it waits for; this deadline only stops a hang
GAVE_UP = 0         # QEMU's status when the ROM had nothing left to boot
BIOS_TOP_BYTES = 128 * 1024  # what SeaBIOS reserves below the top of memory
ETHERNET_CLASS = 0x0200      # PCI class of a network card
QUIT_STATUS = 11             # QUIT 5 through isa-debug-exit
TEXT_PAGE = 0xB8000          # the colour text page: a character and an attribute per cell
COLUMNS, ROWS = 80, 25


class Failure(Exception):
    pass


def run(argv, **kwargs):
    result = subprocess.run(argv, capture_output=True, text=True, **kwargs)
    if result.returncode != 0:
        raise Failure(f"{' '.join(argv)} ended with {result.returncode}: {result.stderr.strip()}")
    return result.stdout


def freedos_present():
    """True when tools/freedos_diskette.sh finds the FreeDOS files."""
    probe = subprocess.run(["bash", "-c", 'd=$(mktemp -d); printf "REM\\n" >"$d/a.bat"; '
                            f'bash {ROOT}/tools/freedos_diskette.sh "$d/p.img" "$d/a.bat"; s=$?; '
                            'rm -rf "$d"; exit $s'], capture_output=True, text=True)
    return probe.returncode == 0


def freedos_missing(label, what):
    """None when the FreeDOS files are there; otherwise the exit status after
    a SKIP line, or in CI (where every case must run) a FAIL line."""
    if freedos_present():
        return None
    if os.environ.get("CI"):
        print(f"FAIL {label}: no FreeDOS files (see tools/freedos_diskette.sh)", file=sys.stderr)
        return 1
    print(f"SKIP {what}: no FreeDOS files ($QVT_FREEDOS_DIR, ../shared/dos/freedos)")
    return 0


def dos_lines(lines):
    return "".join(line + "\r\n" for line in lines)


def freedos_diskette(path, kib, autoexec_lines, files=(), label="QVTNET"):
    autoexec = path + ".bat"
    with open(autoexec, "w") as f:
        f.write(dos_lines(autoexec_lines))
    run(["bash", f"{ROOT}/tools/freedos_diskette.sh", "-l", label, "-f", str(kib), path, autoexec, *files])
    os.remove(autoexec)


def capture(qvtboot, diskette, image):
    env = dict(os.environ, QVTBOOT_DRIVE_A=diskette)
    result = subprocess.run([qvtboot, "A:", image, "/B"], env=env, capture_output=True, text=True)
    if result.returncode != 0:
        raise Failure(f"qvtboot ended with {result.returncode} capturing {diskette}")


def restore(qvtimage, image, diskette):
    if os.path.exists(diskette):
        os.remove(diskette)
    run([qvtimage, "restore", image, diskette])
    with open(diskette, "rb") as f:
        return f.read()


class Qmp:
    def __init__(self, path, seconds=BOOT_SECONDS):
        deadline = time.time() + seconds
        while True:
            try:
                self.sock = socket.socket(socket.AF_UNIX)
                self.sock.connect(path)
                break
            except OSError:
                self.sock.close()
                if time.time() > deadline:
                    raise Failure(f"no QMP socket at {path}")
                time.sleep(0.05)
        self.reader = self.sock.makefile("r")
        self.reader.readline()  # the greeting
        self.command("qmp_capabilities")

    def command(self, name, **arguments):
        self.sock.sendall(json.dumps({"execute": name, "arguments": arguments}).encode() + b"\n")
        while True:
            reply = json.loads(self.reader.readline())
            if "return" in reply:
                return reply["return"]
            if "error" in reply:
                raise Failure(f"QMP {name}: {reply['error']}")

    def close(self):
        self.sock.close()


class Boot:
    """One diskless PC booting `bootfile` from the TFTP root `tftp`, or,
    given `floppy`, a PC without a network card booting that diskette."""

    def __init__(self, work, name, tftp, bootfile, nic="e1000", memory_mib=MEMORY_MIB, netdev=None,
                 prefix=(), floppy=None, machine="pc", extra=()):
        self.work = work
        self.name = name
        self.serial_path = os.path.join(work, f"{name}.serial")
        self.qmp_path = os.path.join(work, f"{name}.qmp")
        for p in (self.serial_path, self.qmp_path):
            if os.path.exists(p):
                os.remove(p)
        if floppy:
            source = ["-boot", "a", "-drive", f"file={floppy},if=floppy,format=raw", "-net", "none"]
        else:
            netdev = netdev or f"user,id=n0,restrict=on,tftp={tftp},bootfile={bootfile}"
            source = ["-boot", "order=n,reboot-timeout=0", "-netdev", netdev, "-device", f"{nic},netdev=n0"]
        argv = [*prefix, "qemu-system-i386", "-M", machine, "-m", str(memory_mib), "-display", "none",
                "-no-reboot", *source, *extra, "-device", "isa-debug-exit,iobase=0xf4,iosize=0x04",
                "-serial", f"file:{self.serial_path}", "-parallel", "none",
                "-qmp", f"unix:{self.qmp_path},server,nowait"]
        self.started = time.time()
        self.process = subprocess.Popen(argv, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
        self.qmp = None

    def serial(self):
        try:
            with open(self.serial_path, "rb") as f:
                return f.read().decode("cp437")
        except FileNotFoundError:
            return ""

    def wait_serial(self, text, seconds=BOOT_SECONDS):
        deadline = self.started + seconds
        while text not in self.serial():
            if self.process.poll() is not None:
                raise Failure(f"{self.name}: QEMU ended with {self.process.returncode} before {text!r} "
                              f"on the serial port:\n{self.serial()}")
            if time.time() > deadline:
                raise Failure(f"{self.name}: no {text!r} on the serial port in {seconds} s:\n{self.serial()}")
            time.sleep(0.1)

    def monitor(self):
        if self.qmp is None:
            self.qmp = Qmp(self.qmp_path)
        return self.qmp

    def memory(self):
        path = os.path.join(self.work, f"{self.name}.memory")
        self.monitor().command("pmemsave", val=0, size=self.memory_bytes(), filename=path)
        with open(path, "rb") as f:
            data = f.read()
        os.remove(path)
        return data

    def card_irq(self):
        """The network card's interrupt line, as the BIOS routed it."""
        for bus in self.monitor().command("query-pci"):
            for device in bus["devices"]:
                if device["class_info"].get("class") == ETHERNET_CLASS:
                    return device["irq"]
        raise Failure(f"{self.name}: QEMU shows no network card on the PCI bus")

    def text_page(self):
        """The text page's cells, two bytes each: character, attribute."""
        path = os.path.join(self.work, f"{self.name}.page")
        self.monitor().command("pmemsave", val=TEXT_PAGE, size=COLUMNS * ROWS * 2, filename=path)
        with open(path, "rb") as f:
            cells = f.read()
        os.remove(path)
        return cells

    def wait_screen(self, text, seconds=BOOT_SECONDS):
        """The text page once `text` shows on it."""
        deadline = self.started + seconds
        while True:
            if self.process.poll() is not None:
                raise Failure(f"{self.name}: QEMU ended with {self.process.returncode} before {text!r} "
                              f"showed on the screen")
            cells = self.text_page()
            if text in "\n".join(screen_lines(cells)):
                return cells
            if time.time() > deadline:
                raise Failure(f"{self.name}: no {text!r} on the screen in {seconds} s; it shows:\n"
                              + "\n".join(screen_lines(cells)))
            time.sleep(0.2)

    def memory_bytes(self):
        return MEMORY_MIB * 1024 * 1024

    def press_key(self):
        self.monitor().command("send-key", keys=[{"type": "qcode", "data": "ret"}])

    def wait_end(self, seconds=BOOT_SECONDS):
        try:
            self.process.wait(timeout=max(1, self.started + seconds - time.time()))
        except subprocess.TimeoutExpired:
            self.kill()
            raise Failure(f"{self.name}: QEMU still ran after {seconds} s:\n{self.serial()}")
        if self.qmp is not None:
            self.qmp.close()
        return self.process.returncode

    def kill(self):
        if self.process.poll() is None:
            self.process.kill()
            self.process.wait()


def screen_lines(cells):
    """The text page as lines, trailing blanks cut."""
    return [bytes(cells[2 * (y * COLUMNS + x)] for x in range(COLUMNS)).decode("cp437").rstrip()
            for y in range(ROWS)]


def screen_grid(cells):
    """The text page as rows of (character, foreground, background)."""
    return [[(bytes([cells[2 * (y * COLUMNS + x)]]).decode("cp437"), cells[2 * (y * COLUMNS + x) + 1] & 15,
              cells[2 * (y * COLUMNS + x) + 1] >> 4) for x in range(COLUMNS)] for y in range(ROWS)]


def floppy_report(work, diskette, memory_mib=MEMORY_MIB, machine="pc", extra=()):
    """The serial port of a PC without a network card that boots the
    diskette from its drive and ends with QUIT 5: what the BIOS alone
    leaves."""
    serial = os.path.join(work, os.path.basename(diskette) + ".serial")
    status = subprocess.run(["qemu-system-i386", "-M", machine, "-m", str(memory_mib), "-display", "none",
                             "-no-reboot", "-boot", "a", "-drive", f"file={diskette},if=floppy,format=raw",
                             "-net", "none", *extra, "-device", "isa-debug-exit,iobase=0xf4,iosize=0x04",
                             "-serial", f"file:{serial}", "-parallel", "none"],
                            capture_output=True, timeout=BOOT_SECONDS).returncode
    with open(serial, "rb") as f:
        text = f.read().decode("cp437")
    if status != QUIT_STATUS:
        raise Failure(f"the diskette {diskette} booted from its drive ended with {status}:\n{text}")
    return text


def base_report(serial):
    """The MEMMAP line of base memory: INT 12h's KiB and the top of DOS's
    memory (a segment)."""
    for line in serial.splitlines():
        words = line.split()
        if len(words) == 3 and words[0] == "BASE":
            return int(words[1], 16), int(words[2], 16)
    raise Failure(f"no BASE line in the report:\n{serial}")


def pic_masks(serial):
    for line in serial.splitlines():
        words = line.split()
        if len(words) == 3 and words[0] == "PIC":
            return int(words[1], 16) | int(words[2], 16) << 8
    raise Failure(f"no PIC line in the report:\n{serial}")


def handler_kib(pxe):
    """The KiB of base memory the boot program's disk handler takes, from
    the program's link map."""
    with open(pxe + ".map") as f:
        for line in f:
            words = line.split()
            if len(words) >= 3 and words[1] == "__resident_bytes" and words[2] == "=":
                return (int(words[0], 16) + 1023) // 1024
    raise Failure(f"no __resident_bytes in {pxe}.map")


def check_base(serial, reference, pxe):
    """DOS has all the base memory the BIOS alone leaves but the disk
    handler's block: the network ROM's share came back."""
    kib, top = base_report(serial)
    want_kib, want_top = reference
    taken = handler_kib(pxe)
    if (kib, top) != (want_kib - taken, want_top - taken * 64):
        raise Failure(f"INT 12h reports {kib} KiB and DOS's memory ends at {top:04X}h; the BIOS alone leaves "
                      f"{want_kib} KiB ({want_top:04X}h) and the disk handler takes {taken} KiB:\n{serial}")


def memory_report(serial):
    """The MEMMAP lines: usable E820 ranges, the E801 and 88h answers."""
    usable, e801, x88 = [], None, None
    for line in serial.splitlines():
        words = line.split()
        if len(words) == 4 and words[0] == "E820" and int(words[3], 16) == 1:
            base, length = int(words[1], 16), int(words[2], 16)
            usable.append((base, base + length))
        elif len(words) == 5 and words[0] == "E801":
            e801 = [int(w, 16) for w in words[1:]]
        elif len(words) == 2 and words[0] == "88" and words[1] != "none":
            x88 = int(words[1], 16)
    return usable, e801, x88


def check_hidden(serial, start, end, memory_bytes=MEMORY_MIB * 1024 * 1024):
    """The range [start, end) is neither usable in E820h nor inside what
    E801h and 88h report, and E820h still reports the rest."""
    usable, e801, x88 = memory_report(serial)
    if not usable:
        raise Failure(f"no usable E820 range in the report:\n{serial}")
    for base, top in usable:
        if base < end and top > start:
            raise Failure(f"E820 reports {base:#x}-{top:#x} usable, across the diskette at {start:#x}-{end:#x}")
    # Nothing is lost beside the range: with it, the usable memory above
    # 1 MiB is all of the PC's but the BIOS's own at the top (SeaBIOS keeps
    # 128 KiB there).
    mib = 1024 * 1024
    above = sum(top - max(base, mib) for base, top in usable if top > mib)
    if above + (end - start) < memory_bytes - mib - BIOS_TOP_BYTES:
        raise Failure(f"E820 reports {above:#x} bytes usable above 1 MiB beside the diskette's {end - start:#x}, "
                      f"less than the PC's {memory_bytes:#x} bytes but 1 MiB and {BIOS_TOP_BYTES:#x}:\n{serial}")
    if e801 is None or x88 is None:
        raise Failure(f"no E801h or 88h answer in the report:\n{serial}")
    low_kib, high_blocks = (e801[0], e801[1]) if e801[0] else (e801[2], e801[3])
    e801_end = 16 * mib + high_blocks * 65536 if high_blocks else mib + low_kib * 1024
    x88_end = mib + x88 * 1024
    # Each reports all the memory below the diskette, in its own unit
    # (88h's count stops at 64 MiB).
    if not start - 65536 < e801_end <= start:
        raise Failure(f"E801h reports memory up to {e801_end:#x}; the diskette starts at {start:#x}:\n{serial}")
    if not (start - 1024 < x88_end <= start or x88 == 0xFFFF and x88_end <= start):
        raise Failure(f"88h reports memory up to {x88_end:#x}; the diskette starts at {start:#x}:\n{serial}")


def run_cases(cases, jobs, label=""):
    """Runs (name, function, arguments) cases, jobs at a time: a PASS or
    FAIL line each (a Failure's own text, or the traceback of anything
    else). The names of those that failed."""
    failed = []
    with concurrent.futures.ThreadPoolExecutor(max_workers=jobs) as pool:
        futures = {pool.submit(function, *arguments): name for name, function, arguments in cases}
        for future in concurrent.futures.as_completed(futures):
            name = futures[future]
            try:
                future.result()
                print(f"PASS {label}{name}")
            except Failure as e:
                failed.append(name)
                print(f"FAIL {e}")
            except Exception:
                failed.append(name)
                print(f"FAIL {label}{name}: {traceback.format_exc()}")
    return failed


def arguments(tools_help, qvtimage=True):
    """The options every boot test takes: the builds, the DOS helpers
    (tools_help says which), --jobs, --only and --keep; the caller adds its
    own."""
    parser = argparse.ArgumentParser()
    parser.add_argument("--pxe", required=True)
    parser.add_argument("--qvtboot", required=True)
    if qvtimage:
        parser.add_argument("--qvtimage", required=True)
    parser.add_argument("--tools", required=True, help=tools_help)
    parser.add_argument("--jobs", type=int, default=4)
    parser.add_argument("--only", help="only the cases whose names contain this text")
    parser.add_argument("--keep", action="store_true")
    return parser


def end_run(work, failed, keep, label):
    """The work directory kept (and named) when asked or when a case failed,
    removed otherwise; the exit status."""
    if keep or failed:
        print(f"{label}: work directory {work}")
    else:
        shutil.rmtree(work, ignore_errors=True)
    return 1 if failed else 0
