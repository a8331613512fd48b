"""What the probes of tests/netboot/probes/ write on a booted PC, and what a
diskette drive must have answered: shared by the QEMU and Bochs tests.

The probes (as --32, ld --oformat binary at 100h):
  DISKREAD [H]  the whole of drive 00h through INT 13h, on a patterned stack;
                with H, behind a hook that halts the PC at INT 15h 87h
  I13RW         reads, writes, verifies: each edge of a transfer
  I13CTL        every other INT 13h function on drive 00h
  PCSTATE       INT 11h, 0040:0075, drive 80h, the A20 gate
  NESTED        calls for drive 00h made from a timer hook while the handler
                of drive 00h runs
"""
import os
import subprocess
import zlib

import netboot_rig as rig

PROBES = os.path.join(os.path.dirname(os.path.abspath(__file__)), "probes")
PROBE_NAMES = ("DISKREAD", "I13RW", "I13CTL", "PCSTATE", "NESTED")
SECTOR = 512
SECTORS = 2880                 # the probes' 1.44 MB diskette: 80 cylinders, 2 heads, 18 sectors
LAST = SECTORS - 1
MAX_CALLER_STACK = 32          # bytes of the caller's stack one read may take
HIGH = {"eax": 0xA1A1, "ebx": 0xB2B2, "ecx": 0xC3C3, "edx": 0xD4D4}
KEPT = {"esi": 0xE5E55151, "edi": 0xF6F65252, "ebp": 0x07075353}
REGISTERS = ("eax", "ebx", "ecx", "edx", "esi", "edi", "ebp")
FLAG_CARRY, FLAG_INTERRUPT, FLAG_DIRECTION = 0x001, 0x200, 0x400

# Each function's answer: AH, CF, AL (None: kept) and the registers it
# returns (their low halves may change, nothing else).
READ = (0, 0, "count", ())
NOT_FOUND = (0x04, 1, 0, ())
BAD_COMMAND = (0x01, 1, 0, ())
REFUSED = (0x01, 1, None, ())
WRITE_PROTECTED = (0x03, 1, 0, ())
ANSWERS = {
    "read-track": READ, "read-64k": READ, "read-ffff": READ, "read-last": READ,
    "past-end": NOT_FOUND, "past-track": NOT_FOUND, "past-head": NOT_FOUND, "past-cylinder": NOT_FOUND,
    "zero-count": BAD_COMMAND, "sector-zero": BAD_COMMAND,
    "verify": READ, "verify-past-end": NOT_FOUND,
    "write-last": READ, "read-back-last": READ, "write-64k": READ, "read-back-64k": READ,
    "reset": (0, 0, None, ()), "refused": BAD_COMMAND,
    "status-refused": REFUSED, "status-again": REFUSED,
    "reset-again": (0, 0, None, ()), "status-good": (0, 0, None, ()),
    "format": WRITE_PROTECTED,
    "parameters": (0, 0, 0, ("ebx", "ecx", "edx", "edi", "es")),
    "seek": REFUSED, "alternate-reset": REFUSED,
    "drive-type": (0x01, 0, None, ()),          # a diskette drive without change line
    "change-line": (0, 0, None, ()), "format-type": (0, 0, None, ()),
    "media-type": (0, 0, None, ("edi", "es")),
    **{f"edd-{n}": REFUSED for n in range(41, 49)}, "unknown": REFUSED,
    "hd-parameters": None, "hd-read": None,     # the BIOS's own answers
}
# The functions a diskette BIOS refuses: the RAM diskette must refuse them
# as the PC's own BIOS does for its diskette drive.
AS_THE_BIOS = ["refused", "status-refused", "seek", "alternate-reset", "unknown",
               *(f"edd-{n}" for n in range(41, 49))]
# 08h for a 1.44 MB diskette: drive type 04h, last cylinder 79, 18 sectors,
# last head 1, one drive.
PARAMETERS = {"ebx": 0x0004, "ecx": 0x4F12, "edx": 0x0101}


PROBE_LINES = ["DISKREAD H>COM1", "I13RW>COM1", "I13CTL>COM1", "PCSTATE>COM1", "NESTED>COM1", "QUIT 5"]
# For the PC's own diskette drive: the answers compared (I13RW's edges make
# Bochs's diskette controller stop the emulator).
REFERENCE_LINES = ["I13CTL>COM1", "PCSTATE>COM1", "QUIT 5"]

def memmgr_dir():
    """FreeDOS's memory managers ($QVT_MEMMGR_DIR, ../shared/dos/memmgr, or
    memmgr beside $QVT_FREEDOS_DIR), read from there; None when missing."""
    candidates = [os.environ.get("QVT_MEMMGR_DIR"), os.path.join(rig.ROOT, "..", "shared", "dos", "memmgr")]
    if os.environ.get("QVT_FREEDOS_DIR"):
        candidates.append(os.path.join(os.path.dirname(os.path.abspath(os.environ["QVT_FREEDOS_DIR"])), "memmgr"))
    for candidate in candidates:
        if candidate and os.path.exists(os.path.join(candidate, "JEMMEX.EXE")):
            return candidate
    return None


MANAGER_MIB = 64
MANAGERS = {
    "himemx": ["DEVICE=A:\\HIMEMX.EXE"],
    "jemm386": ["DEVICE=A:\\HIMEMX.EXE", "DEVICE=A:\\JEMM386.EXE NOEMS"],
    "jemmex": ["DEVICE=A:\\JEMMEX.EXE NOEMS"],
}
CONFIG_LINES = ["SWITCHES=/N /F", "FILES=20", "BUFFERS=20"]
SHELL_LINE = "SHELL=A:\\COMMAND.COM A:\\ /E:512 /P"
TEXT_LINES = [f"line {n:05d} of the text DOS reads from A: {'abcdefghij' * 4}" for n in range(800)]


def memory_managers(label):
    """True when the memory managers are there; otherwise a SKIP line, or
    in CI (where every case must run) a FAIL line, and False."""
    if memmgr_dir() is not None:
        return True
    print(f"{'FAIL' if os.environ.get('CI') else 'SKIP'} {label}: no HimemX and Jemm "
          "($QVT_MEMMGR_DIR, ../shared/dos/memmgr)")
    return False


def build_probes(directory):
    """The probes as .COM files in directory; their paths."""
    paths = []
    for name in PROBE_NAMES:
        source = os.path.join(PROBES, name.lower() + ".s")
        obj = os.path.join(directory, name.lower() + ".o")
        com = os.path.join(directory, name + ".COM")
        rig.run(["as", "--32", "--fatal-warnings", "-I", PROBES, "-o", obj, source])
        rig.run(["ld", "-m", "elf_i386", "--oformat", "binary", "-Ttext", "0x100", "-e", "_start", "-o", com, obj])
        paths.append(com)
    return paths


HARD_DISK_GEOMETRY = (20, 16, 63)  # cylinders, heads, sectors: 10 MB


def own_drive_diskette(args, work, name):
    """The diskette for the PC's own drive, whose answers a RAM diskette's
    refusals are compared with: a file of its own, as a drive writes it."""
    directory, _, diskette = probe_image(args, work, name, REFERENCE_LINES)
    path = os.path.join(directory, "own-drive.img")
    with open(path, "wb") as f:
        f.write(diskette)
    return path


def hard_disk(path):
    """A hard disk image whose every sector differs from the next."""
    cylinders, heads, sectors = HARD_DISK_GEOMETRY
    with open(path, "wb") as f:
        for n in range(cylinders * heads * sectors):
            f.write(n.to_bytes(4, "little") * (SECTOR // 4))
    return path


def parse(serial):
    """R, C, T and the one-word lines of the probes' report."""
    calls, crcs, tables, lines = {}, {}, {}, {}
    for line in serial.splitlines():
        words = line.split()
        if not words:
            continue
        if words[0] == "R" and len(words) == 16:
            values = [int(w, 16) for w in words[2:]]
            calls[words[1]] = {"in": values[0:4], **dict(zip(REGISTERS, values[4:11])),
                               "ds": values[11], "es": values[12], "flags": values[13]}
        elif words[0] == "C" and len(words) == 3:
            crcs[words[1]] = int(words[2], 16)
        elif words[0] == "T" and len(words) == 13:
            tables[words[1]] = words[2:]
        elif words[0] in ("READ", "STACK", "EQUIP", "HARDDISKS", "A20", "FAILED", "NESTED", "OUTER"):
            lines[words[0]] = words[1:]
    return calls, crcs, tables, lines


def check_call(name, call, answer):
    """The faults of one R line against its answer (ANSWERS)."""
    ah, cf, al, returned = answer
    ax_in, bx_in, cx_in, dx_in = call["in"]
    faults = []
    if call["eax"] >> 16 != HIGH["eax"] or call["eax"] >> 8 & 0xFF != ah:
        faults.append(f"EAX {call['eax']:08X}, not AH {ah:02X}h with the high half kept")
    want_al = {"count": ax_in & 0xFF, None: ax_in & 0xFF}.get(al, al)
    if call["eax"] & 0xFF != want_al:
        faults.append(f"AL {call['eax'] & 0xFF:02X}h, not {want_al:02X}h")
    if bool(call["flags"] & FLAG_CARRY) != bool(cf):
        faults.append(f"CF {call['flags'] & 1}, not {cf}")
    if call["flags"] & FLAG_DIRECTION or not call["flags"] & FLAG_INTERRUPT:
        faults.append(f"flags {call['flags']:04X}: DF set or IF clear")
    given = {"ebx": bx_in, "ecx": cx_in, "edx": dx_in}
    for register in ("ebx", "ecx", "edx"):
        high = call[register] >> 16
        if high != HIGH[register] or (register not in returned and call[register] & 0xFFFF != given[register]):
            faults.append(f"{register.upper()} {call[register]:08X} changed")
    for register, value in KEPT.items():
        if call[register] != value and not (register in returned and call[register] >> 16 == value >> 16):
            faults.append(f"{register.upper()} {call[register]:08X} changed")
    if call["ds"] != 0 or (call["es"] != 0 and "es" not in returned):
        faults.append(f"DS or ES changed (XOR {call['ds']:04X}, {call['es']:04X})")
    return [f"{name}: {fault}" for fault in faults]


def expected_crcs(diskette, write_protected):
    crc = lambda first, count: zlib.crc32(diskette[first * SECTOR:(first + count) * SECTOR])
    pattern = bytes((i * 3 + 1) & 0xFF for i in range(SECTOR))
    return {"read-track": crc(0, 18), "read-64k": crc(0, 4), "read-ffff": crc(33, 1), "read-last": crc(LAST, 1),
            "read-back-last": crc(LAST, 1) if write_protected else zlib.crc32(pattern),
            "read-back-64k": crc(LAST - 2, 2) if write_protected else crc(0, 2)}


def probe_image(args, work, name, autoexec=PROBE_LINES, config=None, files=()):
    """A FreeDOS diskette with QUIT.COM and the probes (args.tools,
    args.probes) captured into an image: its directory, its path and
    `qvtimage restore`'s diskette of it."""
    directory = os.path.join(work, name)
    os.makedirs(directory)
    source = os.path.join(directory, "source.img")
    config_path = None
    if config is not None:
        config_path = os.path.join(directory, "CONFIG.SYS")
        with open(config_path, "w") as f:
            f.write(rig.dos_lines(config))
    autoexec_path = source + ".bat"
    with open(autoexec_path, "w") as f:
        f.write(rig.dos_lines(autoexec))
    rig.run(["bash", os.path.join(rig.ROOT, "tools", "freedos_diskette.sh"), *(["-c", config_path] if config_path else []),
             source, autoexec_path, os.path.join(args.tools, "QUIT.COM"), *args.probes, *files])
    image = os.path.join(directory, "BOOT.QVT")
    rig.capture(args.qvtboot, source, image)
    diskette = rig.restore(args.qvtimage, image, os.path.join(directory, "restored.img"))
    return directory, image, diskette


def manager_image(args, work, name, manager):
    """A probe image whose CONFIG.SYS loads the memory manager, and whose
    AUTOEXEC.BAT runs CPUSTAT, reads the diskette and TYPEs a text from A:."""
    text = os.path.join(work, f"{name}-DATA.TXT")
    with open(text, "w") as f:
        f.write(rig.dos_lines(TEXT_LINES))
    files = [os.path.join(memmgr_dir(), f) for f in ("HIMEMX.EXE", "JEMM386.EXE", "JEMMEX.EXE", "CPUSTAT.EXE")]
    autoexec = ["CPUSTAT>COM1", "DISKREAD>COM1", "TYPE A:\\DATA.TXT>COM1", "ECHO qvt-typed>COM1", "QUIT 5"]
    return probe_image(args, work, name, autoexec, CONFIG_LINES + MANAGERS[manager] + [SHELL_LINE],
                       files + [text + "=DATA.TXT"])


def check_manager_report(serial, diskette, manager):
    faults = check_diskette_read(serial, diskette)
    if manager != "himemx" and "V86-mode" not in serial:
        faults.append("CPUSTAT does not show virtual-8086 mode")
    if rig.dos_lines(TEXT_LINES) + "qvt-typed" not in serial:
        faults.append("DATA.TXT did not arrive byte for byte from A:")
    return faults


def check_diskette_read(serial, diskette, hooked=False):
    """DISKREAD's faults: the whole diskette as restored, each read within
    the caller's stack."""
    lines = parse(serial)[3]
    faults = []
    want = f"{zlib.crc32(diskette):08X} {SECTORS:04X}".split()
    if lines.get("READ") != want:
        faults.append(f"DISKREAD{' H' if hooked else ''}: {lines.get('READ') or lines.get('FAILED')}, "
                      f"not the restored diskette's CRC and sectors {want}")
    if "STACK" not in lines or int(lines["STACK"][0], 16) > MAX_CALLER_STACK:
        faults.append(f"one read took {lines.get('STACK')} bytes of the caller's stack, more than {MAX_CALLER_STACK}")
    return faults


def check_nested(lines):
    """NESTED's faults: calls made while the handler ran, on the handler's
    own stack (its segment at the top of base memory), each answered with
    sector 1; every outer read whole."""
    faults = []
    nested, outer = lines.get("NESTED"), lines.get("OUTER")
    if not nested or not outer:
        return [f"NESTED wrote no report ({lines.get('FAILED')})"]
    calls, good, ss, _, base = (int(w, 16) for w in nested)
    if calls == 0:
        faults.append("NESTED: no timer tick came while the handler ran")
    elif ss != base:
        faults.append(f"NESTED: the tick interrupted a stack at segment {ss:04X}h, not the handler's {base:04X}h")
    if good != calls:
        faults.append(f"NESTED: {calls - good} of {calls} calls made while the handler ran were answered wrong")
    reads, good_reads = (int(w, 16) for w in outer)
    if good_reads != reads:
        faults.append(f"NESTED: {reads - good_reads} of {reads} reads interrupted by the calls came back wrong")
    return faults


def check_report(serial, diskette, reference=None, write_protected=False, hard_disk_bytes=None,
                 hooked=True):
    """Every fault of a boot's report against what a diskette drive
    answers: diskette is `qvtimage restore`'s image, reference the report of
    the same probes on the same PC booted from its own diskette drive."""
    calls, crcs, tables, lines = parse(serial)
    faults = check_diskette_read(serial, diskette, hooked) + check_nested(lines)
    answers = dict(ANSWERS)
    if write_protected:
        answers.update({"write-last": WRITE_PROTECTED, "write-64k": WRITE_PROTECTED})
    for name, answer in answers.items():
        if answer is None:
            continue
        if name not in calls:
            faults.append(f"no R line for {name}")
            continue
        faults += check_call(name, calls[name], answer)
    for name, crc in expected_crcs(diskette, write_protected).items():
        if crcs.get(name) != crc:
            faults.append(f"{name}: read bytes of CRC {crcs.get(name, 0):08X}, not {crc:08X}")
    parameters = calls.get("parameters", {})
    for register, value in PARAMETERS.items():
        if parameters.get(register, 0) & 0xFFFF != value:
            faults.append(f"08h: {register.upper()} {parameters.get(register, 0):08X}, not {value:04X}")
    if not tables.get("parameters") or tables.get("parameters") != tables.get("1E") or \
            tables.get("media-type") != tables.get("1E"):
        faults.append(f"08h's and 18h's ES:DI do not hold INT 1Eh's table: {tables}")
    equipment = int(lines.get("EQUIP", ["0"])[0], 16)
    if equipment & 0xC1 != 0x01:
        faults.append(f"the equipment word {equipment:04X}h does not show one diskette drive")
    if hard_disk_bytes is not None and crcs.get("hd-read") != zlib.crc32(hard_disk_bytes[:SECTOR]):
        faults.append("drive 80h's sector 0 does not read as the hard disk's")
    if reference is not None:
        ref_calls, _, _, ref_lines = parse(reference)
        for name in AS_THE_BIOS:
            ours, bios = calls.get(name), ref_calls.get(name)
            if bios is None or ours is None or (ours["eax"] >> 8 & 0xFF, ours["flags"] & 1) != \
                    (bios["eax"] >> 8 & 0xFF, bios["flags"] & 1):
                faults.append(f"{name}: answered {ours}, the BIOS for its own diskette drive {bios}")
        for name in ("hd-parameters", "hd-read"):
            if calls.get(name) != ref_calls.get(name):
                faults.append(f"{name}: {calls.get(name)}, booted from the diskette drive {ref_calls.get(name)}")
        if lines.get("HARDDISKS") != ref_lines.get("HARDDISKS"):
            faults.append(f"0040:0075 counts {lines.get('HARDDISKS')} hard disks, the BIOS {ref_lines.get('HARDDISKS')}")
    return faults
