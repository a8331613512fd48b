#!/usr/bin/env python3
"""The DOS build on a real DOS kernel: FreeDOS booted in Bochs, which enforces
a real 386's segment limits.

    python3 tests/dos/bochs_test.py --com QVTBOOT.COM --qvtboot build/qvtboot \
        --tools DIR [--keep DIR] [BOOT...]

Each boot below is one Bochs run: A: is a FreeDOS diskette whose AUTOEXEC.BAT
runs the boot's cases one after the other, B: holds the source diskette (or is
write-protected, or empty), C: is a FAT16 hard disk that takes the images, the
statuses (written by the RUN, LOWMEM and KEYS helpers) and the screen dumps.
The results are read back with mtools and compared with what the Linux build
gives for the same diskettes. Bochs's log must hold no "beyond limit". Exit
status 0 when every check passed, 1 otherwise; every failure is named."""
import argparse
import concurrent.futures
import os
import re
import shutil
import subprocess
import sys
import tempfile
from dataclasses import dataclass, field

import dos_rig
from dos_rig import RigError

BOOT_TIMEOUT = dos_rig.GUARD_SECONDS  # a boot that hangs (a prompt, a fault) fails
SUCCESS = 0
CURSOR_NORMAL = 0x0607
# Runs that end with these statuses have set the cursor shape: once the image
# exists, every way out sets the normal shape.
SHAPE_SET = (SUCCESS, 5, 6, 7, 255)


# --- The cases ---------------------------------------------------------------

@dataclass
class Same:
    """The DOS image at `path` equals the Linux build's image of `source`
    (a diskette of the table, or "A" for the boot diskette itself)."""
    source: str
    path: str


@dataclass
class Absent:
    """No file at `path` after the run."""
    path: str


@dataclass
class Kept:
    """The file at `path` still holds `content`."""
    path: str
    content: bytes


@dataclass
class SameOrAbsent:
    """Same as the Linux image after a successful run, Absent otherwise."""
    source: str
    path: str


@dataclass
class Case:
    name: str
    arguments: str                 # QVTBOOT's command tail on DOS
    status: object                 # expected exit status, or a tuple of those allowed
    checks: list = field(default_factory=list)
    message: str = None            # text page 0 shows after the run
    screen: str = None             # "linux": page 0 equals the Linux build's screen;
                                   # "untouched": page 0 is the same before and after
    runner: str = "RUN"            # or "LOWMEM n" or "KEYS letters"
    before: list = field(default_factory=list)  # batch lines run first
    after: list = field(default_factory=list)   # batch lines run after it, before the screen dump
    filler: int = 0                # lines written before the run (after CLS), on DOS and Linux alike


@dataclass
class Boot:
    name: str
    source: str                    # what B: holds: a table diskette, or a special one below
    cases: list
    b_state: str = "inserted"      # or "write-protected", "ejected"
    monotonic: bool = False        # the cases fail up to a point, then succeed
    d_cylinders: int = 0           # a second hard disk, D:, with a few files


DISKETTES_SH = os.path.join(dos_rig.HERE, "diskettes.sh")


def diskette_table():
    """The names of the diskette table, tests/dos/diskettes.sh."""
    return dos_rig.run(["bash", "-c", 'source "$1"; echo "${DISKETTES[@]}"', "-", DISKETTES_SH]).decode().split()


TABLE = diskette_table()


def capture(name):
    """The first case of every table boot: a capture of a freshly inserted B:
    (DOS has not used the drive before) to C:, equal to the Linux image."""
    return Case(f"{name} capture", r"B: C:\IMG.QVT", SUCCESS, [Same(name, r"C:\IMG.QVT")])


# LOWMEM's steps, in paragraphs: from a little more than the program file
# needs to be loaded, up to well past what it needs to run with a staging
# buffer of its own.
MEMORY_STEP = 16
MEMORY_STEPS = 80


def main_cases(load_paragraphs):
    too_little = load_paragraphs + MEMORY_STEP
    return [
        # Screen: a typical interactive run shows what the Linux build shows.
        Case("f1440 screen", r"B: C:\SCREEN.QVT", SUCCESS, [Same("f1440", r"C:\SCREEN.QVT")], screen="linux"),
        # The same run started on row 20: the program scrolls the screen itself.
        Case("f1440 screen, scrolled", r"B: C:\SCROLL.QVT", SUCCESS, [Same("f1440", r"C:\SCROLL.QVT")],
             screen="linux", filler=20),
        # Batch mode: the same image, page 0 untouched.
        Case("batch", r"B: C:\BATCH.QVT /B", SUCCESS, [Same("f1440", r"C:\BATCH.QVT")], screen="untouched"),
        Case("batch, image exists", r"B: C:\BATCH.QVT /b", 3, screen="untouched"),
        # Statuses 1 and 2, nothing created.
        Case("no argument", "", 1, message="Usage: QVTBOOT D: [Filename] [/X] [/S] [/R] [/B]"),
        Case("no drive", r"C:\NODRIVE.QVT /R", 1, [Absent(r"C:\NODRIVE.QVT")],
             message="Please, specify a drive (QVTBOOT [Enter] lists options)"),
        Case("invalid option", r"B: C:\BADOPT.QVT /q", 2, [Absent(r"C:\BADOPT.QVT")],
             message='Invalid option: "/Q"'),
        # Status 3: an existing image is kept without /R, replaced with it.
        Case("exists without /R", r"B: C:\EXIST.QVT", 3, [Kept(r"C:\EXIST.QVT", b"old\r\n")],
             message=r"C:\EXIST.QVT already exists (use /R to overwrite)",
             before=[r"ECHO old>C:\EXIST.QVT"]),
        Case("exists with /R", r"b: c:\replace.qvt /r", SUCCESS, [Same("f1440", r"C:\REPLACE.QVT")],
             before=[r"ECHO old>C:\REPLACE.QVT"]),
        # A staging buffer of less than one 64 KiB window.
        Case("small buffer", r"B: C:\SMALL.QVT", SUCCESS, [Same("f1440", r"C:\SMALL.QVT")],
             runner="LOWMEM 4300"),
        # ESC stops the run at its first poll; Ctrl-C does nothing.
        Case("ESC", r"B: C:\ESC.QVT", 255, [Absent(r"C:\ESC.QVT")], message="Interrupted by ESC",
             runner="KEYS E"),
        Case("Ctrl-C", r"B: C:\CTRLC.QVT", SUCCESS, [Same("f1440", r"C:\CTRLC.QVT")],
             runner="KEYS CCCCCCCC"),
        Case("Ctrl-C then ESC", r"B: C:\CTRLESC.QVT", 255, [Absent(r"C:\CTRLESC.QVT")], runner="KEYS CCE"),
        # DOS's Ctrl-C check is switched off, and stays off after the run.
        Case("Ctrl-C check", "/B", 1, message="BREAK is off", before=["BREAK ON"], after=["BREAK"]),
        # The default image path: QVTFILES, else the program's own directory.
        Case("QVTFILES", "B: /R", SUCCESS, [Same("f1440", r"C:\BOOT.QVT")], before=["SET QVTFILES=C:\\"]),
        Case("program directory", "B: /R", SUCCESS, [Same("f1440", r"A:\BOOT.QVT")], before=["SET QVTFILES="]),
        # Status 4: too little memory to start, or to take a staging buffer (last:
        # a program that runs wild in too small a block ends the boot).
        Case("too little memory", r"B: C:\LOWMEM.QVT", 4, [Absent(r"C:\LOWMEM.QVT")],
             message="Out of memory (at least 66K needed)", runner=f"LOWMEM {too_little}"),
        Case("too little memory, batch", r"B: C:\LOWMEMB.QVT /B", 4, [Absent(r"C:\LOWMEMB.QVT")],
             screen="untouched", runner=f"LOWMEM {too_little}"),
    ]


def memory_cases(load_paragraphs):
    """More and more memory left to the program: status 4 (no image) up to a
    point, then complete images, each equal to the Linux build's."""
    cases = []
    for step in range(MEMORY_STEPS):
        keep = load_paragraphs + MEMORY_STEP * (step + 1)
        path = rf"C:\M{step:03d}.QVT"
        cases.append(Case(f"{keep} paragraphs", rf"B: {path}", (4, SUCCESS), [SameOrAbsent("small", path)],
                          runner=f"LOWMEM {keep}"))
    return cases


README = os.path.join(os.path.dirname(os.path.dirname(dos_rig.HERE)), "README.md")


def readme_memory_boots():
    """The least memory README.md says the program captures in, as the first
    program after DOS has started (what ran before changes how DOS lays out
    memory, so each case has a boot of its own): that largest free block
    captures, one paragraph less is status 4."""
    with open(README, encoding="utf-8") as f:
        match = re.search(r"largest free block of ([\d,]+)\s+paragraphs", f.read())
    if match is None:
        raise RigError("README.md no longer gives the least memory as \"largest free block of N paragraphs\"")
    least = int(match.group(1).replace(",", ""))
    return [
        Boot("least memory", "small", [
            Case(f"{least} paragraphs, as README.md says", r"B: C:\LEAST.QVT", SUCCESS,
                 [Same("small", r"C:\LEAST.QVT")], runner=f"LOWMEM {least}")]),
        Boot("less than the least memory", "small", [
            Case(f"{least - 1} paragraphs", r"B: C:\SHORT.QVT", 4, [Absent(r"C:\SHORT.QVT")],
                 runner=f"LOWMEM {least - 1}")]),
    ]


def boots(com_bytes):
    # A .COM is loaded at offset 100h of its block; 16-byte paragraphs.
    load_paragraphs = (com_bytes + 0x100 + 15) // 16
    return [Boot(name, name, [capture(name)] + (main_cases(load_paragraphs) if name == "f1440" else []))
            for name in TABLE] + readme_memory_boots() + [
        Boot("memory", "small", memory_cases(load_paragraphs), monotonic=True),
        # A drive above 32 MB: MS-DOS 4 and later read it only through INT 25h's
        # packet form. FreeDOS takes the old form there too, so this shows that a
        # large drive is captured, not which form read it.
        Boot("hard disk over 32 MB", "blank", d_cylinders=80, cases=[
            Case("D: of 39 MB", r"D: C:\HARD.QVT", SUCCESS, [Same("D", r"C:\HARD.QVT")]),
        ]),
        Boot("no diskette", "blank", b_state="ejected", cases=[
            Case("no diskette", r"B: C:\NODISK.QVT", 5, [Absent(r"C:\NODISK.QVT")],
                 message="Error reading boot sector"),
            Case("no such drive", r"J: C:\NODRIVE.QVT", 5, [Absent(r"C:\NODRIVE.QVT")],
                 message="Error reading boot sector"),
        ]),
        Boot("not bootable, write-protected", "notbootable", b_state="write-protected", cases=[
            Case("not bootable", r"B: C:\NOBOOT.QVT", 5, [Absent(r"C:\NOBOOT.QVT")],
                 message="Error reading boot sector"),
            Case("write-protected target", r"A: B:\WP.QVT", 3, [Absent(r"B:\WP.QVT")],
                 message=r"Can't create B:\WP.QVT"),
        ]),
        Boot("read error", "badchain", cases=[
            Case("read error", r"B: C:\BADREAD.QVT", 5, [Absent(r"C:\BADREAD.QVT")],
                 message="Error reading diskette"),
        ]),
        Boot("nearly full target", "nearlyfull", cases=[
            Case("disk full", r"A: B:\FULL.QVT", 6, [Absent(r"B:\FULL.QVT")], message="Out of disk space"),
            Case("FreeDOS diskette", r"A: C:\FREEDOS.QVT", SUCCESS, [Same("A", r"C:\FREEDOS.QVT")]),
        ]),
    ]


# --- Diskettes ---------------------------------------------------------------

def make_table_diskette(name, path):
    dos_rig.run(["bash", "-c", 'source "$1"; make_diskette "$2" "$3"', "-", DISKETTES_SH, name, path])
    out = dos_rig.run(["bash", "-c", 'source "$1"; diskette_kib "$2"', "-", DISKETTES_SH, name])
    return int(out)


def fat12_set_entry(image, cluster, value):
    """Sets a FAT12 entry in both FATs of a diskette made by mkfs.fat."""
    with open(image, "r+b") as f:
        boot = f.read(512)
        reserved = int.from_bytes(boot[14:16], "little")
        fats = boot[16]
        fat_sectors = int.from_bytes(boot[22:24], "little")
        for n in range(fats):
            at = (reserved + n * fat_sectors) * 512 + cluster * 3 // 2
            f.seek(at)
            pair = bytearray(f.read(2))
            word = int.from_bytes(pair, "little")
            word = (word & 0x000F) | (value << 4) if cluster & 1 else (word & 0xF000) | value
            f.seek(at)
            f.write(word.to_bytes(2, "little"))


def root_entry_cluster(image, name11):
    with open(image, "rb") as f:
        boot = f.read(512)
        reserved = int.from_bytes(boot[14:16], "little")
        root = (reserved + boot[16] * int.from_bytes(boot[22:24], "little")) * 512
        f.seek(root)
        table = f.read(int.from_bytes(boot[17:19], "little") * 32)
    for i in range(0, len(table), 32):
        if table[i:i + 11] == name11:
            return int.from_bytes(table[i + 26:i + 28], "little")
    raise RigError(f"no entry {name11!r} in {image}")


def make_source(kind, path, work):
    """B:'s diskette; returns its size in KiB."""
    if kind in TABLE:
        return make_table_diskette(kind, path)
    dos_rig.run(["mkfs.fat", "-C", "-i", "0C0FFEE1", "-n", "QVT SPECIAL", path, "1440"])
    filler = os.path.join(work, "filler.bin")
    if kind == "notbootable":
        with open(path, "r+b") as f:
            f.seek(510)
            f.write(b"\0\0")  # no boot signature
    elif kind == "badchain":
        # The second cluster of BAD.BIN points far beyond the end of the diskette.
        with open(filler, "wb") as f:
            f.write(bytes(range(256)) * 12)
        dos_rig.run(["mcopy", "-i", path, filler, "::GOOD.BIN"])
        dos_rig.run(["mcopy", "-i", path, filler, "::BAD.BIN"])
        fat12_set_entry(path, root_entry_cluster(path, b"BAD     BIN"), 0xFEF)
    elif kind == "small":
        for name, size in (("ONE.TXT", 100), ("TWO.BIN", 3000), ("THREE.BIN", 9000)):
            with open(filler, "wb") as f:
                f.write(bytes((k * 7 + size) & 0xFF for k in range(size)))
            dos_rig.run(["mcopy", "-i", path, filler, "::" + name])
    elif kind == "nearlyfull":
        # 40 KiB left: less than the FreeDOS diskette's image needs.
        free = 1457664 - 40 * 1024
        with open(filler, "wb") as f:
            f.truncate(free)
        dos_rig.run(["mcopy", "-i", path, filler, "::FILLER.BIN"])
    elif kind != "blank":
        raise RigError(f"no source diskette {kind}")
    return 1440


def make_second_disk(path, cylinders, work):
    """D:: a FAT16 hard disk with a few files, one across a 64 KiB window."""
    dos_rig.make_hard_disk(path, cylinders, label="QVT SOURCE")
    filler = os.path.join(work, "filler.bin")
    for name, size in (("FIRST.TXT", 1000), ("WINDOW.BIN", 70000), ("LAST.TXT", 5)):
        with open(filler, "wb") as f:
            f.write(bytes((k * 13 + size) & 0xFF for k in range(size)))
        dos_rig.run(["mcopy", "-i", f"{path}@@{dos_rig.HD_OFFSET}", filler, "::" + name])


# --- One boot ----------------------------------------------------------------

def filler_line(n):
    return f"filler line {n + 1:02d}"


def batch_lines(boot):
    lines = ["@ECHO OFF"]
    for i, case in enumerate(boot.cases):
        tag = f"{i:02d}"
        if case.screen or case.message:
            lines.append("CLS")
        lines += case.before
        lines += [f"ECHO {filler_line(n)}" for n in range(case.filler)]
        if case.screen == "untouched":
            lines.append(rf"A:\SCREEN.COM C:\B{tag}.SCR")
        helper, _, helper_arguments = case.runner.partition(" ")
        words = [rf"A:\{helper}.COM"] + ([helper_arguments] if helper_arguments else [])
        words += [rf"C:\S{tag}.TXT", r"A:\QVTBOOT.COM"] + ([case.arguments] if case.arguments else [])
        lines.append(" ".join(words))
        lines += case.after
        if case.screen or case.message:
            lines.append(rf"A:\SCREEN.COM C:\A{tag}.SCR")
    lines += [r"ECHO done>C:\DONE.TXT", r"A:\QUIT.COM"]
    return lines


def linux_capture(qvtboot, source_image, work):
    """The Linux build's image of a diskette, in batch mode."""
    out = os.path.join(work, "LINUX.QVT")  # the Linux build upper-cases its arguments too
    if os.path.exists(out):
        os.remove(out)
    env = dict(os.environ, QVTBOOT_DRIVE_B=source_image)
    result = subprocess.run([qvtboot, "B:", out, "/B"], env=env, capture_output=True, stdin=subprocess.DEVNULL)
    if result.returncode != SUCCESS:
        raise RigError(f"the Linux build failed on {source_image} with status {result.returncode}")
    with open(out, "rb") as f:
        data = f.read()
    os.remove(out)
    return data


def run_boot(boot, options, work):
    """Runs one boot and checks its cases; returns a list of failures."""
    failures = []
    os.makedirs(work)
    a_image, b_image, c_image = (os.path.join(work, n) for n in ("a.img", "b.img", "c.img"))
    autoexec = os.path.join(work, "autoexec.bat")
    with open(autoexec, "w") as f:
        f.write("\n".join(batch_lines(boot)) + "\n")
    tools = [os.path.join(options.tools, n) for n in sorted(os.listdir(options.tools)) if n.endswith(".COM")]
    dos_rig.run(["bash", os.path.join(dos_rig.ROOT, "tools", "freedos_diskette.sh"), a_image, autoexec,
                 f"{options.com}=QVTBOOT.COM"] + tools)
    b_kib = make_source(boot.source, b_image, work)
    dos_rig.make_hard_disk(c_image)
    d_image = os.path.join(work, "d.img") if boot.d_cylinders else None
    if d_image:
        make_second_disk(d_image, boot.d_cylinders, work)

    references = {}
    for case in boot.cases:
        for check in case.checks:
            if isinstance(check, (Same, SameOrAbsent)) and check.source not in references:
                if check.source == "D":
                    image = os.path.join(work, "d-volume.img")
                    dos_rig.partition_image(d_image, image)
                else:
                    image = a_image if check.source == "A" else b_image
                references[check.source] = linux_capture(options.qvtboot, image, work)

    log = os.path.join(work, "bochs.log")
    config = dos_rig.bochs_config(a_image, b_image, b_kib, c_image, log, boot.b_state, d_image,
                                  boot.d_cylinders)
    how, seconds = dos_rig.run_bochs(work, config, log, BOOT_TIMEOUT)
    drives = dos_rig.Drives(a_image, b_image, c_image, d_image)
    where = f"[{boot.name}]"
    if how == "timeout":
        failures.append(f"{where} Bochs did not finish within {BOOT_TIMEOUT} s (a prompt or a hang)")
    elif how == "log":
        failures.append(f"{where} Bochs stopped: its log grew beyond {dos_rig.LOG_LIMIT} bytes")
    elif drives.read(r"C:\DONE.TXT") is None:
        failures.append(f"{where} the batch file did not reach its end")
    beyond = dos_rig.log_lines_with(log, "beyond limit")
    if beyond:
        failures.append(f"{where} Bochs saw a segment limit fault: {beyond[0]}")
    statuses = []
    for i, case in enumerate(boot.cases):
        name = f"{where} {case.name} (QVTBOOT {case.arguments}):"
        status = drives.read(rf"C:\S{i:02d}.TXT")
        if status is None:
            failures.append(f"{name} no status: the run never ended")
            break  # the cases after it never ran
        status = status.decode(errors="replace").strip()
        statuses.append(status)
        failures += [f"{name} {problem}" for problem in check_case(case, i, status, drives, references,
                                                                    options, work, b_image)]
    if boot.monotonic and statuses:
        # Failures first, then successes; both seen.
        succeeded = [s == f"{SUCCESS} 0" for s in statuses]
        if succeeded != sorted(succeeded) or all(succeeded) or not any(succeeded):
            failures.append(f"{where} expected failures, then only successes: {statuses}")
    print(f"{where} {len(boot.cases)} cases, Bochs {seconds:.1f} s, "
          f"{'ok' if not failures else str(len(failures)) + ' failures'}", flush=True)
    return failures


def short(data, limit=60):
    return repr(data[:limit]) + ("..." if len(data) > limit else "")


def check_case(case, i, status, drives, references, options, work, b_image):
    """The problems with one case's results: its status, its files, its screen."""
    problems = []
    allowed = case.status if isinstance(case.status, tuple) else (case.status,)
    if status not in [f"{s} 0" for s in allowed]:
        problems.append(f"status and termination type {status!r}, expected one of "
                        f"{[f'{s} 0' for s in allowed]} (status, 0 = normal end)")
    succeeded = status == f"{SUCCESS} 0"
    for check in case.checks:
        data = drives.read(check.path)
        if isinstance(check, SameOrAbsent):
            check = Same(check.source, check.path) if succeeded else Absent(check.path)
        if isinstance(check, Same):
            want = references[check.source]
            if data is None:
                problems.append(f"no image {check.path}")
            elif data != want:
                at = next((k for k in range(min(len(data), len(want))) if data[k] != want[k]),
                          min(len(data), len(want)))
                problems.append(f"{check.path} ({len(data)} bytes) differs from the Linux image "
                                f"({len(want)} bytes) from byte {at}")
        elif isinstance(check, Absent) and data is not None:
            problems.append(f"{check.path} was left behind ({len(data)} bytes)")
        elif isinstance(check, Kept) and data != check.content:
            problems.append(f"{check.path} was changed: {short(data) if data is not None else 'deleted'}")
    if not (case.screen or case.message):
        return problems
    after = drives.read(rf"C:\A{i:02d}.SCR")
    if after is None or len(after) != dos_rig.DUMP_BYTES:
        return problems + ["no screen dump"]
    shape = dos_rig.dump_cursor(after)[2]
    if any(status == f"{s} 0" for s in SHAPE_SET) and shape != CURSOR_NORMAL:
        problems.append(f"the cursor shape is {shape:04X}h after the run, not {CURSOR_NORMAL:04X}h")
    if case.message and case.message not in dos_rig.page_text(after):
        problems.append(f"the screen does not show {case.message!r}:\n{dos_rig.page_text(after)}")
    if case.screen == "untouched" and drives.read(rf"C:\B{i:02d}.SCR") != after:
        problems.append(f"batch mode changed the screen:\n{dos_rig.page_text(after)}")
    if case.screen == "linux":
        linux = dos_rig.linux_screen(options.qvtboot, ["B:", os.path.join(work, "SCREEN.QVT"), "/R"],
                                     {"QVTBOOT_DRIVE_B": b_image},
                                     [filler_line(n) for n in range(case.filler)])
        differences = dos_rig.compare_screens(after, linux)
        if differences:
            problems.append(f"page 0 differs from the Linux screen in {len(differences)} cells, first: "
                            f"{differences[0]}\n{dos_rig.page_text(after)}")
    return problems


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--com", required=True, help="the DOS build, QVTBOOT.COM")
    parser.add_argument("--qvtboot", required=True, help="the Linux build")
    parser.add_argument("--tools", required=True, help="directory of the assembled test helpers")
    parser.add_argument("--keep", help="keep the boots' files in this directory")
    parser.add_argument("boots", nargs="*", help="boot names (default: all)")
    options = parser.parse_args()
    every = boots(os.path.getsize(options.com))
    chosen = [b for b in every if not options.boots or b.name in options.boots]
    if not chosen:
        sys.exit(f"bochs_test.py: no boot named {options.boots}; boots: {[b.name for b in every]}")
    for program in ("bochs", "mcopy", "mkfs.fat", "tmux"):
        if shutil.which(program) is None:
            sys.exit(f"bochs_test.py: {program} is not installed (scripts/setup_tests.sh installs it)")
    base = options.keep or tempfile.mkdtemp(prefix="qvt-bochs-")
    failures = []
    try:
        with concurrent.futures.ThreadPoolExecutor(max_workers=len(chosen)) as pool:
            jobs = {pool.submit(run_boot, boot, options, os.path.join(base, f"boot{i}")): boot
                    for i, boot in enumerate(chosen)}
            for job in concurrent.futures.as_completed(jobs):
                try:
                    failures += job.result()
                except (RigError, OSError, ValueError) as error:
                    failures.append(f"[{jobs[job].name}] {error}")
    finally:
        if not options.keep:
            dos_rig.clean(base)
    for failure in failures:
        print("FAIL " + failure, file=sys.stderr)
    print(f"bochs_test.py: {len(chosen)} boots, {sum(len(b.cases) for b in chosen)} cases, "
          f"{len(failures)} failures")
    sys.exit(1 if failures else 0)


if __name__ == "__main__":
    main()
