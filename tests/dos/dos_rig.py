"""The machinery of the DOS tests under Bochs: disk images, one Bochs boot of
FreeDOS, files read back with mtools, text page 0 decoded, and the Linux
build's screen taken from a real terminal (tmux) for comparison.

Everything here works in a directory the caller owns and removes."""
import fcntl
import os
import shutil
import struct
import subprocess
import sys
import termios
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from terminal_cells import parse_terminal  # noqa: E402

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))

COLUMNS, ROWS = 80, 25
PAGE_BYTES = COLUMNS * ROWS * 2
DUMP_BYTES = PAGE_BYTES + 4   # SCREEN.COM adds the cursor position and shape

MTOOLS_ENV = dict(os.environ, MTOOLS_SKIP_CHECK="1", MTOOLS_NO_VFAT="1")

# Hard disks: one FAT16 partition from sector 63 on a disk of 16 heads and 63
# sectors a track. FreeDOS converts with the geometry in the BPB, so it must
# match. C: (32 cylinders, 16 MB) takes the results; a second disk, D:, can be
# a source above 32 MB, which INT 25h reads only in its packet form.
HD_HEADS, HD_SECTORS = 16, 63
HD_START = HD_SECTORS
HD_OFFSET = HD_START * 512
C_CYLINDERS = 32
PARTITION_FAT16_SMALL = 0x04   # below 32 MB
PARTITION_FAT16 = 0x06

# Bochs's media keywords by diskette size in KiB.
BOCHS_MEDIA = {360: "360k", 720: "720k", 1200: "1_2", 1440: "1_44", 2880: "2_88"}


class RigError(Exception):
    pass


def run(argv, **kwargs):
    """Runs argv, returns its standard output; any failure raises RigError."""
    result = subprocess.run(argv, capture_output=True, env=kwargs.pop("env", MTOOLS_ENV), **kwargs)
    if result.returncode != 0:
        raise RigError(f"{' '.join(map(str, argv))} failed ({result.returncode}): "
                       f"{result.stderr.decode(errors='replace').strip()}")
    return result.stdout


def make_hard_disk(path, cylinders=C_CYLINDERS, label="QVTHD"):
    """An empty FAT16 hard disk image with a partition table."""
    total = cylinders * HD_HEADS * HD_SECTORS
    with open(path, "wb") as f:
        f.truncate(total * 512)
    run(["mkfs.fat", "-F", "16", "-i", "0C0FFEE2", "--offset", str(HD_START), "-h", str(HD_START),
         "-g", f"{HD_HEADS}/{HD_SECTORS}", "-n", label, path, str((total - HD_START) // 2)])

    def chs(lba):
        cylinder, rest = divmod(lba, HD_HEADS * HD_SECTORS)
        head, sector = divmod(rest, HD_SECTORS)
        return bytes([head, ((sector + 1) & 0x3F) | ((cylinder >> 2) & 0xC0), cylinder & 0xFF])

    kind = PARTITION_FAT16_SMALL if total - HD_START < 65536 else PARTITION_FAT16
    entry = (bytes([0x80]) + chs(HD_START) + bytes([kind]) + chs(total - 1) +
             struct.pack("<II", HD_START, total - HD_START))
    with open(path, "r+b") as f:
        f.seek(446)
        f.write(entry)
        f.seek(510)
        f.write(b"\x55\xaa")


def partition_image(disk, path):
    """The partition of a disk made by make_hard_disk, as a volume image."""
    with open(disk, "rb") as f, open(path, "wb") as out:
        f.seek(HD_OFFSET)
        shutil.copyfileobj(f, out)


class Drives:
    """Where each DOS drive letter of a boot lives on the host, for mtools."""

    def __init__(self, a, b, c, d=None):
        self.images = {"A": a, "B": b, "C": c, "D": d}

    def _mtools_image(self, letter):
        image = self.images[letter]
        return f"{image}@@{HD_OFFSET}" if letter in "CD" else image

    def _split(self, dos_path):
        letter, rest = dos_path[0].upper(), dos_path[2:]
        return self._mtools_image(letter), "::" + rest.replace("\\", "/")

    def read(self, dos_path):
        """The file's bytes, or None when it does not exist."""
        image, name = self._split(dos_path)
        if self.images[dos_path[0].upper()] is None:
            return None
        result = subprocess.run(["mtype", "-i", image, name], capture_output=True, env=MTOOLS_ENV)
        return result.stdout if result.returncode == 0 else None

    def names(self, letter):
        """The root directory's file names of a drive."""
        out = run(["mdir", "-b", "-i", self._mtools_image(letter), "::"]).decode("cp437")
        return sorted(line.strip().split("/")[-1] for line in out.splitlines() if line.strip())


def bochs_config(a_image, b_image, b_kib, hd_image, log, b_state, d_image=None, d_cylinders=0):
    """A Bochs configuration: A: the boot diskette, B: as b_state says
    ("inserted", "write-protected" or "ejected"), C: the hard disk, D: the
    second hard disk if there is one."""
    floppy_b = f"floppyb: {BOCHS_MEDIA[b_kib]}={b_image}"
    floppy_b += {"inserted": ", status=inserted", "write-protected": ", status=inserted, write_protected=1",
                 "ejected": ", status=ejected"}[b_state]
    return "\n".join([
        "megs: 16",
        "romimage: file=/usr/share/bochs/BIOS-bochs-latest",
        "vgaromimage: file=/usr/share/vgabios/vgabios.bin",
        f"floppya: 1_44={a_image}, status=inserted",
        floppy_b,
        f"ata0-master: type=disk, mode=flat, path={hd_image}, cylinders={C_CYLINDERS}, "
        f"heads={HD_HEADS}, spt={HD_SECTORS}",
        (f"ata0-slave: type=disk, mode=flat, path={d_image}, cylinders={d_cylinders}, "
         f"heads={HD_HEADS}, spt={HD_SECTORS}") if d_image else "",
        "boot: floppy",
        "display_library: sdl2",
        "clock: sync=none, time0=local",
        "sound: driver=dummy",
        "speaker: enabled=0",
        f"log: {log}",
        "",
    ])


LOG_LIMIT = 20 * 1024 * 1024  # a CPU fault in a loop logs megabytes a second


def run_bochs(directory, config_text, log, timeout):
    """Boots Bochs headless with the configuration; returns (how, seconds):
    how is "finished", "timeout" when the time limit ended it, or "log" when
    its log grew beyond LOG_LIMIT (a fault repeated without end)."""
    config = os.path.join(directory, "bochsrc")
    with open(config, "w") as f:
        f.write(config_text)
    env = dict(os.environ, SDL_VIDEODRIVER="dummy", SDL_AUDIODRIVER="dummy")
    start = time.monotonic()
    with open(os.path.join(directory, "bochs.out"), "wb") as out:
        process = subprocess.Popen(["bochs", "-q", "-f", config], stdin=subprocess.PIPE, stdout=out,
                                   stderr=subprocess.STDOUT, cwd=directory, env=env, start_new_session=True)
        # Bochs stops at its debugger prompt first: continue.
        process.stdin.write(b"c\n")
        process.stdin.close()
        how = "finished"
        while process.poll() is None:
            if time.monotonic() - start > timeout:
                how = "timeout"
            elif os.path.exists(log) and os.path.getsize(log) > LOG_LIMIT:
                how = "log"
            if how != "finished":
                os.killpg(process.pid, 9)
                process.wait()
                break
            time.sleep(0.05)
    return how, time.monotonic() - start


def log_lines_with(log, text, limit=3):
    """The first lines of the log that hold text."""
    found = []
    with open(log, "rb") as f:
        for line in f:
            if text.encode() in line:
                found.append(line.decode(errors="replace").rstrip())
                if len(found) == limit:
                    break
    return found


def page_rows(page):
    """Text page 0 (a SCREEN.COM dump) as 25 rows of (character byte,
    attribute) cells."""
    if page is None or len(page) != DUMP_BYTES:
        raise RigError(f"a screen dump is {DUMP_BYTES} bytes, got {None if page is None else len(page)}")
    return [[(page[(r * COLUMNS + c) * 2], page[(r * COLUMNS + c) * 2 + 1]) for c in range(COLUMNS)]
            for r in range(ROWS)]


def dump_cursor(page):
    """The cursor of a SCREEN.COM dump: column, row, shape."""
    page_rows(page)
    return page[PAGE_BYTES], page[PAGE_BYTES + 1], int.from_bytes(page[PAGE_BYTES + 2:], "little")


def page_text(page):
    """Text page 0 as 25 lines of text, code page 437, trailing blanks removed."""
    return "\n".join(bytes(ch for ch, _ in row).decode("cp437").rstrip() for row in page_rows(page))


# --- Programs in a real terminal (tmux) ---------------------------------------

# A wait ends when what it waits for holds; this deadline only stops a hang,
# and no load makes a wait that long.
GUARD_SECONDS = 600


def wait_until(what, done, seconds=GUARD_SECONDS):
    """Polls done() until it holds; RigError after seconds (a hang)."""
    deadline = time.monotonic() + seconds
    while not done():
        if time.monotonic() > deadline:
            raise RigError(f"still waiting for {what} after {seconds} s")
        time.sleep(0.05)


# The field of /proc/PID/stat that holds the exit status (proc(5)).
PROC_STAT_EXIT_CODE = 52


class Pane:
    """A fresh 80 x 25 tmux pane running one shell line. The pane stays when
    the line ends: tmux marks it dead only once it has read all the line's
    output, so its text is then whole, and it keeps the line's status."""

    def __init__(self, line, cwd=None):
        self.tmux = ["tmux", "-L", f"qvt-{os.getpid()}-{time.monotonic_ns()}", "-f", "/dev/null"]
        self.env = {k: v for k, v in os.environ.items() if k not in ("TMUX", "NO_COLOR")}
        self.env["TERM"] = "xterm-256color"
        # Set before the pane starts; the empty format adds no line to the pane.
        options = ["start-server", ";", "set-option", "-g", "remain-on-exit", "on", ";",
                   "set-option", "-g", "remain-on-exit-format", "", ";"]
        where = ["-c", cwd] if cwd else []
        run(self.tmux + options + ["new-session", "-d", "-x", str(COLUMNS), "-y", str(ROWS), "-s", "t"] + where
            + [line], env=self.env)
        # The pane's terminal, through its first process (a path in /dev/pts
        # may belong to another devpts instance than the one mounted here).
        self.pid = int(self._show("#{pane_pid}"))
        self.tty = f"/proc/{self.pid}/fd/0"

    def _show(self, form):
        return run(self.tmux + ["display-message", "-p", "-t", "t", form], env=self.env).decode().strip()

    def status(self):
        """The line's exit status once it has ended and its output is all on the pane, else None
        (128 + the signal for a line that a signal ended)."""
        dead, status, signal = self._show("#{pane_dead}:#{pane_dead_status}:#{pane_dead_signal}").split(":")
        if dead != "1":
            return None
        if status or signal:
            return int(status) if status else 128 + int(signal)
        # The output has ended but tmux has not reaped the line, which on a
        # loaded machine it may never do: its zombie still holds the status.
        return self._zombie_status()

    def _zombie_status(self):
        try:
            with open(f"/proc/{self.pid}/stat") as f:
                fields = f.read().rsplit(")", 1)[1].split()  # from the third field, the state
        except FileNotFoundError:
            return None  # reaped meanwhile: tmux has the status now
        if fields[0] != "Z":
            return None
        code = int(fields[PROC_STAT_EXIT_CODE - 3])  # as waitpid gives it
        return (code >> 8) & 0xFF if code & 0x7F == 0 else 128 + (code & 0x7F)

    def wait_end(self, what="the end of the program"):
        wait_until(what, lambda: self.status() is not None)
        return self.status()

    def text(self, escapes=False):
        return run(self.tmux + ["capture-pane", "-p"] + (["-e"] if escapes else []) + ["-t", "t"],
                   env=self.env).decode("utf-8")

    def send(self, keys):
        """Sends keys and waits until the program has read them from the terminal."""
        run(self.tmux + ["send-keys", "-t", "t"] + keys, env=self.env)
        # tmux writes the keys from its event loop: a later command, answered
        # after that loop has run again, finds them in the terminal.
        self._show("")
        wait_until(f"the program to read {keys}", lambda: self._unread_input() == 0)

    def _unread_input(self):
        try:
            fd = os.open(self.tty, os.O_RDONLY | os.O_NOCTTY | os.O_NONBLOCK)
        except FileNotFoundError:
            return 0  # the line has ended: no program is left to read them
        try:
            return struct.unpack("i", fcntl.ioctl(fd, termios.FIONREAD, b"\0\0\0\0"))[0]
        finally:
            os.close(fd)

    def close(self):
        subprocess.run(self.tmux + ["kill-server"], capture_output=True)


# --- The Linux build's screen, from a real terminal ---------------------------

def linux_screen(qvtboot, arguments, environment, filler=()):
    """Runs the Linux build in a fresh 80 x 25 tmux pane, after the filler
    lines, and returns the pane once the program has ended (parse_terminal
    form)."""
    command = "".join(f"echo '{line}'; " for line in filler)
    command += " ".join(["env"] + [f"{k}={v}" for k, v in environment.items()] + [qvtboot] + arguments)
    pane = Pane(command)
    try:
        pane.wait_end("the Linux build to end in its terminal")
        capture = pane.text(escapes=True)
    finally:
        pane.close()
    return parse_terminal(capture, COLUMNS, ROWS)


DEFAULT_FOREGROUND = 0x07  # light grey, DOS's colour for text without a colour of its own


def compare_screens(dos_page, terminal_rows):
    """Differences between DOS page 0 and the Linux terminal, as text lines:
    every cell's character, the foreground of every non-blank cell, the
    background of every cell (the terminal's default colours are light grey
    on black)."""
    problems = []
    for r, (dos_row, term_row) in enumerate(zip(page_rows(dos_page), terminal_rows)):
        for c, ((ch, attribute), (tch, tfg, tbg)) in enumerate(zip(dos_row, term_row)):
            dch = bytes([ch]).decode("cp437")
            if dch != tch:
                problems.append(f"row {r} column {c}: DOS shows {dch!r}, Linux {tch!r}")
                continue
            if (attribute >> 4) != (tbg or 0):
                problems.append(f"row {r} column {c} {dch!r}: DOS background {attribute >> 4}, Linux {tbg}")
            if dch != " " and (attribute & 0x0F) != (DEFAULT_FOREGROUND if tfg is None else tfg):
                problems.append(f"row {r} column {c} {dch!r}: DOS colour {attribute & 0x0F}, Linux {tfg}")
    return problems


def clean(directory):
    shutil.rmtree(directory, ignore_errors=True)
