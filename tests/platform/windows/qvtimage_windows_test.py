"""qvtimage.exe under wine against the Linux build, on the Linux build's
captures of the shared diskette table: list, --json, verify (alone, against
an image file, against a raw drive), extract and restore give the same bytes,
statuses, files, dates and read-only bits; create makes each capture again
from what extract wrote; failures and Ctrl-C leave nothing; the ZIP holds
the program.

    python3 qvtimage_windows_test.py --exe build-windows/qvtimage.exe \\
        --qvtboot build/qvtboot --qvtimage build/qvtimage --work build-windows/wine-work
"""
import argparse
import glob
import json
import os
import shlex
import stat
import struct
import subprocess
import sys
import time
import unittest
import zipfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from wine_rig import TABLE, Wine, dos_rig, fresh_directory, make_diskettes, windows_path  # noqa: E402

DEVICE_B = "\\\\.\\B:"
WIDE_NAME = "\u03a9\u0436\u6f22"  # outside every ANSI code page at once
HEADER_BYTES = 513  # the boot sector and the boot type
RECORD_BYTES = 32
STOPPED_STATUS = 0xC000013A & 0xFF  # a console program ended by Ctrl-C, as a shell sees it
# The table's diskettes hold files of today; this one adds files of an old
# date, one of them read-only, which extract must give back as they were.
DATED = "dated"
DATED_FILES = (("OLD.TXT", "1995-06-15 10:20:30", ""), ("KEEP.RO", "1988-02-29 23:59:58", "+r"))

ARGS = None
WINE = None
SOURCES = {}  # table name -> diskette image
IMAGES = {}  # table name -> the Linux build's capture of it


def setUpModule():
    global WINE
    WINE = Wine(os.path.join(ARGS.work, "prefix"))
    work = os.path.join(ARGS.work, "qvtimage-table")
    for name, source in make_diskettes(work).items():
        image = os.path.join(work, name.upper() + ".QVT")
        subprocess.run([ARGS.qvtboot, "A:", image, "/B"], env=dict(os.environ, QVTBOOT_DRIVE_A=source),
                       check=True, capture_output=True)
        SOURCES[name] = source
        IMAGES[name] = image
    dated = os.path.join(work, DATED + ".img")
    with open(SOURCES["f360"], "rb") as f, open(dated, "wb") as out:
        out.write(f.read())
    for name, when, attribute in DATED_FILES:
        host_file = os.path.join(work, name)
        with open(host_file, "wb") as f:
            f.write(name.encode() * 100)
        subprocess.run(["touch", "-d", when, host_file], check=True)
        subprocess.run(["mcopy", "-m", "-i", dated, host_file, "::" + name], check=True)
        if attribute:
            subprocess.run(["mattrib", "-i", dated, attribute, "::" + name], check=True)
    SOURCES[DATED] = dated
    IMAGES[DATED] = os.path.join(work, "DATED.QVT")
    subprocess.run([ARGS.qvtboot, "A:", IMAGES[DATED], "/B"], env=dict(os.environ, QVTBOOT_DRIVE_A=dated),
                   check=True, capture_output=True)


def tearDownModule():
    WINE.drop_raw_drive("A")
    WINE.stop()


def tree(directory):
    """name -> (bytes, modification time, writable) of each file; the boot
    sector file and the list have the time they were made, which two runs need
    not share."""
    found = {}
    for name in os.listdir(directory):
        path = os.path.join(directory, name)
        with open(path, "rb") as f:
            data = f.read()
        status = os.stat(path)
        made = None if name in ("boot_sector.bin", "boot_image.txt") else int(status.st_mtime)
        found[name] = (data, made, bool(status.st_mode & stat.S_IWUSR))
    return found


class QvtimageCase(unittest.TestCase):
    def setUp(self):
        self.dir = fresh_directory(os.path.join(ARGS.work, "run", self.id().rsplit(".", 1)[-1]))

    def at(self, name):
        return os.path.join(self.dir, name)

    def both(self, arguments):
        """The Linux build's and the Windows build's runs, each in self.dir,
        with the same (relative) arguments."""
        linux = subprocess.run([ARGS.qvtimage] + arguments, cwd=self.dir, capture_output=True,
                               timeout=dos_rig.GUARD_SECONDS)
        windows = WINE.run(ARGS.exe, arguments, cwd=self.dir)
        return linux, windows

    def assertSameRun(self, linux, windows):
        self.assertEqual((windows.returncode, windows.stdout), (linux.returncode, linux.stdout), windows.stderr)

    def copy_in(self, path, as_name=None):
        target = as_name or os.path.basename(path)
        with open(path, "rb") as f, open(self.at(target), "wb") as out:
            out.write(f.read())
        return target

    def image(self, name, as_name=None):
        """The table's capture, copied in as as_name (or its own name)."""
        return self.copy_in(IMAGES[name], as_name)


class Reading(QvtimageCase):
    def test_list_json_and_verify_equal_the_linux_build(self):
        for name in TABLE:
            image = self.image(name)
            for arguments in (["list", image], ["list", "--json", image], ["verify", image]):
                with self.subTest(name=name, command=arguments[:-1]):
                    linux, windows = self.both(arguments)
                    self.assertEqual(linux.returncode, 0, linux.stderr)
                    self.assertSameRun(linux, windows)
                    self.assertNotIn(b"\r\n", windows.stdout)

    def test_an_image_on_a_device_is_read_through_a_scratch_copy(self):
        image = self.image("f1440")
        WINE.raw_drive("B", os.path.abspath(self.at(image)))
        try:
            for arguments in (["list"], ["list", "--json"], ["verify"]):
                with self.subTest(arguments):
                    linux = subprocess.run([ARGS.qvtimage] + arguments + [image], cwd=self.dir, capture_output=True)
                    windows = WINE.run(ARGS.exe, arguments + [DEVICE_B], cwd=self.dir)
                    self.assertEqual(windows.returncode, 0, windows.stderr)
                    shown = json.dumps(DEVICE_B)[1:-1] if "--json" in arguments else DEVICE_B
                    self.assertEqual(windows.stdout, linux.stdout.replace(image.encode(), shown.encode()))
        finally:
            WINE.drop_raw_drive("B")

    def test_verify_against_an_image_file_and_a_raw_drive(self):
        for name in TABLE:
            image = self.image(name)
            with self.subTest(name=name, against="file"):
                linux, windows = self.both(["verify", image, "--against", self.copy_in(SOURCES[name])])
                self.assertEqual(linux.returncode, 0, linux.stderr)
                self.assertSameRun(linux, windows)
        for name in ("f720", "f1440", "f2880"):
            image = self.image(name)
            with self.subTest(name=name, against="raw drive"):
                WINE.raw_drive("A", SOURCES[name])
                linux = subprocess.run([ARGS.qvtimage, "verify", image, "--against", SOURCES[name]],
                                       cwd=self.dir, capture_output=True)
                for against in ("\\\\.\\A:", "A:", "a:"):
                    windows = WINE.run(ARGS.exe, ["verify", image, "--against", against], cwd=self.dir)
                    self.assertEqual(windows.returncode, 0, windows.stderr)
                    self.assertEqual(windows.stdout, linux.stdout.replace(SOURCES[name].encode(), against.encode()))
        WINE.drop_raw_drive("A")

    def test_reasons_are_the_systems_own_words(self):
        image = self.image("f1440")
        r = WINE.run(ARGS.exe, ["verify", image, "--against", windows_path(self.at("missing.img"))], cwd=self.dir)
        self.assertEqual(r.returncode, 2, r.stderr)
        self.assertIn(b"cannot open: ", r.stderr)
        self.assertNotIn(b"No such file or directory", r.stderr)
        r = WINE.run(ARGS.exe, ["list", windows_path(self.at("missing.qvt"))], cwd=self.dir)
        self.assertEqual(r.returncode, 2, r.stderr)
        self.assertNotIn(b"No such file or directory", r.stderr)
        # A directory that is not there is said to be missing, as a file in it is.
        in_it = WINE.run(ARGS.exe, ["restore", image, "nodir\\new.img"], cwd=self.dir)
        missing = in_it.stderr.split(b"cannot create: ", 1)[-1].split(b";", 1)[0]
        r = WINE.run(ARGS.exe, ["restore", image, "nodir\\"], cwd=self.dir)
        self.assertEqual(r.returncode, 2, r.stderr)
        self.assertIn(b"nodir\\: cannot create: " + missing, r.stderr)

    def test_findings_refusals_and_usage_say_the_same(self):
        image = self.image("f1440")
        os.mkdir(self.at("dir"))
        with open(IMAGES["f1440"], "rb") as f, open(self.at("CUT.QVT"), "wb") as out:
            out.write(f.read()[:-100])
        with open(SOURCES["f1440"], "rb") as f, open(self.at("rootcut.img"), "wb") as out:
            out.write(f.read()[:20 * 512])  # the root's first sector, and no more
        cases = [
            ("another diskette", ["verify", image, "--against", self.copy_in(SOURCES["f720"])], 1),
            ("cut short", ["verify", "CUT.QVT"], 1),
            ("a source whose root cannot be read", ["verify", image, "--against", "rootcut.img"], 2),
            ("not a boot image", ["list", self.copy_in(SOURCES["f1440"])], 2),
            ("no such image", ["list", "NONE.QVT"], 2),
            ("a directory as the image", ["verify", "dir"], 2),
            ("a directory as the source", ["verify", image, "--against", "dir"], 2),
            ("usage", ["list"], 2),
            ("an unknown option", ["extract", "--force", image, "x"], 2),
            ("create from a directory extract did not write", ["create", "dir", "NEW.QVT"], 2),
            ("help", ["--help"], 0),
            ("version", ["--version"], 0),
        ]
        for what, arguments, status in cases:
            with self.subTest(what):
                linux, windows = self.both(arguments)
                self.assertEqual(linux.returncode, status, linux.stderr)
                self.assertSameRun(linux, windows)
                # A file that is not there: the reason in the system's own words.
                system_words = {"no such image": b"qvtimage: NONE.QVT: cannot open: ",
                                "create from a directory extract did not write": b"qvtimage: dir"}
                if what in system_words:
                    self.assertTrue(windows.stderr.startswith(system_words[what]), windows.stderr)
                    self.assertNotIn(b"No such file or directory", windows.stderr)
                    self.assertNotEqual(windows.stderr, linux.stderr)
                else:
                    self.assertEqual(windows.stderr, linux.stderr)

    def test_question_mark_is_the_help_and_a_drive_has_one_colon(self):
        help_text = WINE.run(ARGS.exe, ["--help"], cwd=self.dir).stdout
        r = WINE.run(ARGS.exe, ["/?"], cwd=self.dir)
        self.assertEqual((r.returncode, r.stdout), (0, help_text))
        r = WINE.run(ARGS.exe, ["verify", self.image("f1440"), "--against", "Q:"], cwd=self.dir)
        self.assertEqual(r.returncode, 2, r.stderr)
        self.assertTrue(r.stderr.startswith(b"qvtimage: Q: cannot open: "), r.stderr)

    def test_control_bytes_of_a_path_are_not_sent_to_the_console(self):
        r = WINE.run(ARGS.exe, ["list", "\x1b[2J\x07.QVT"], cwd=self.dir)
        self.assertEqual(r.returncode, 2)
        self.assertIn(b".QVT", r.stderr)
        self.assertFalse(any(b < 0x20 and b != 0x0A for b in r.stderr), r.stderr)


class Writing(QvtimageCase):
    def test_extract_equals_the_linux_build(self):
        for name in TABLE + [DATED]:
            image = self.image(name)
            with self.subTest(name):
                linux = subprocess.run([ARGS.qvtimage, "extract", image, name + ".l"], cwd=self.dir,
                                       capture_output=True)
                windows = WINE.run(ARGS.exe, ["extract", image, name + ".w"], cwd=self.dir)
                self.assertEqual(linux.returncode, 0, linux.stderr)
                self.assertEqual(windows.returncode, 0, windows.stderr)
                self.assertEqual(windows.stdout, linux.stdout.replace(b".l:", b".w:"))
                self.assertEqual(tree(self.at(name + ".w")), tree(self.at(name + ".l")))
        old = tree(self.at(DATED + ".w"))
        self.assertEqual(old["OLD.TXT"][1:], (int(time.mktime((1995, 6, 15, 10, 20, 30, 0, 0, -1))), True))
        self.assertEqual(old["KEEP.RO"][1:], (int(time.mktime((1988, 2, 29, 23, 59, 58, 0, 0, -1))), False))

    def test_restore_equals_the_linux_build(self):
        for name in TABLE + [DATED]:
            image = self.image(name)
            with self.subTest(name):
                linux = subprocess.run([ARGS.qvtimage, "restore", image, name + ".l"], cwd=self.dir,
                                       capture_output=True)
                windows = WINE.run(ARGS.exe, ["restore", image, name + ".w"], cwd=self.dir)
                self.assertEqual(windows.returncode, linux.returncode, windows.stderr)
                self.assertEqual(windows.stdout, linux.stdout.replace(b".l:", b".w:"))
                if linux.returncode == 0:
                    with open(self.at(name + ".w"), "rb") as w, open(self.at(name + ".l"), "rb") as l_:
                        self.assertEqual(w.read(), l_.read())
        self.assertEqual([n for n in os.listdir(self.dir) if n.startswith(".")], [])

    def test_extract_then_create_gives_the_capture_back(self):
        for name in TABLE + [DATED]:
            image = self.image(name)
            with self.subTest(name):
                r = WINE.run(ARGS.exe, ["extract", image, name], cwd=self.dir)
                self.assertEqual(r.returncode, 0, r.stderr)
                linux = subprocess.run([ARGS.qvtimage, "create", name, name + ".l"], cwd=self.dir,
                                       capture_output=True)
                windows = WINE.run(ARGS.exe, ["create", name, name + ".w"], cwd=self.dir)
                self.assertEqual(linux.returncode, 0, linux.stderr)
                self.assertEqual(windows.returncode, 0, windows.stderr)
                self.assertEqual(windows.stdout, linux.stdout.replace(b".l:", b".w:"))
                with open(IMAGES[name], "rb") as f, open(self.at(name + ".w"), "rb") as w:
                    self.assertEqual(w.read(), f.read())
        self.assertEqual([n for n in os.listdir(self.dir) if n.startswith(".")], [])

    def test_paths_past_max_path(self):
        # Windows opens these only with the long-path prefix; wine opens them
        # either way, so this shows the prefixed paths work.
        image = self.image("f720")
        long_dir = os.path.join("D" * 100, "E" * 100, "F" * 100)
        os.makedirs(self.at(long_dir))
        subprocess.run([ARGS.qvtimage, "extract", image, "l"], cwd=self.dir, check=True, capture_output=True)
        subprocess.run([ARGS.qvtimage, "restore", image, "l.img"], cwd=self.dir, check=True, capture_output=True)
        wide = long_dir.replace("/", "\\")
        r = WINE.run(ARGS.exe, ["extract", image, wide + "\\files"], cwd=self.dir)
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertEqual(tree(self.at(os.path.join(long_dir, "files"))), tree(self.at("l")))
        r = WINE.run(ARGS.exe, ["restore", image, wide + "\\disk.img"], cwd=self.dir)
        self.assertEqual(r.returncode, 0, r.stderr)
        with open(self.at(os.path.join(long_dir, "disk.img")), "rb") as w, open(self.at("l.img"), "rb") as l_:
            self.assertEqual(w.read(), l_.read())
        up = wide + "\\..\\..\\..\\" + os.path.basename(image)
        r = WINE.run(ARGS.exe, ["verify", up, "--against", wide + "\\disk.img"], cwd=self.dir)
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertEqual(sorted(os.listdir(self.at(long_dir))), ["disk.img", "files"])

    def test_wide_names(self):
        image = self.image("f360", WIDE_NAME + ".QVT")
        r = WINE.run(ARGS.exe, ["restore", image, WIDE_NAME + ".img"], cwd=self.dir)
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertIn((WIDE_NAME + ".img").encode(), r.stdout)
        r = WINE.run(ARGS.exe, ["extract", image, WIDE_NAME], cwd=self.dir)
        self.assertEqual(r.returncode, 0, r.stderr)
        linux = subprocess.run([ARGS.qvtimage, "extract", image, "l"], cwd=self.dir, capture_output=True)
        self.assertEqual(linux.returncode, 0)
        self.assertEqual(tree(self.at(WIDE_NAME)), tree(self.at("l")))
        r = WINE.run(ARGS.exe, ["verify", image, "--against", WIDE_NAME + ".img"], cwd=self.dir)
        self.assertEqual(r.returncode, 0, r.stderr)

    def test_failures_leave_nothing(self):
        image = self.image("f1440")
        os.mkdir(self.at("taken"))
        with open(os.path.join(self.at("taken"), "COMMAND.COM"), "wb") as f:
            f.write(b"mine")
        with open(self.at("exists.img"), "wb") as f:
            f.write(b"mine")
        subprocess.run([ARGS.qvtimage, "extract", image, "files"], cwd=self.dir, check=True, capture_output=True)
        cases = [
            ("a name taken in the directory", ["extract", image, "taken"]),
            ("an existing diskette image", ["restore", image, "exists.img"]),
            ("a directory as the diskette", ["restore", image, "taken\\"]),
            ("no such directory", ["restore", image, "none\\new.img"]),
            # A colon past the drive names a stream of a file on NTFS.
            ("a stream as the diskette", ["restore", image, "new.img:s"]),
            ("a stream as the directory", ["extract", image, "new:s"]),
            # Only a \\?\ path keeps a name's trailing dot or space.
            ("a diskette name that ends in a dot", ["restore", image, "\\\\?\\" + windows_path(self.at("new."))]),
            ("a directory name that ends in a space", ["extract", image, "\\\\?\\" + windows_path(self.at("new "))]),
            ("a directory extract did not write", ["create", "taken", "new.qvt"]),
            ("an existing image", ["create", "files", "exists.img"]),
        ]
        for device in ("CON", "nul.img", "AUX.X", "com1"):
            cases += [(device, ["restore", image, device]), (device, ["extract", image, device]),
                      (device, ["create", "files", device])]
        before = sorted(os.listdir(self.dir))
        for what, arguments in cases:
            with self.subTest(what):
                r = WINE.run(ARGS.exe, arguments, cwd=self.dir)
                self.assertEqual(r.returncode, 2, r.stdout)
                self.assertTrue(r.stderr)
                self.assertEqual(sorted(os.listdir(self.dir)), before)
                self.assertEqual(os.listdir(self.at("taken")), ["COMMAND.COM"])
        with open(self.at("exists.img"), "rb") as f:
            self.assertEqual(f.read(), b"mine")

    def test_full_disk_is_a_write_error(self):
        image = self.image("f1440")
        full = self.at("full")
        os.mkdir(full)
        subprocess.run(["mount", "-t", "tmpfs", "-o", "size=256k", "tmpfs", full], check=True)
        try:
            for arguments in (["restore", image, windows_path(os.path.join(full, "A.IMG"))],
                              ["extract", image, windows_path(os.path.join(full, "files"))]):
                with self.subTest(arguments[0]):
                    r = WINE.run(ARGS.exe, arguments, cwd=self.dir)
                    self.assertEqual(r.returncode, 2, r.stdout)
                    self.assertIn(b"nothing", r.stderr)
                    self.assertEqual(os.listdir(full), [])
        finally:
            subprocess.run(["umount", full], check=True)


class Package(unittest.TestCase):
    def setUp(self):
        self.built = os.path.dirname(ARGS.exe)
        zips = glob.glob(os.path.join(self.built, "qvtboot-*-windows-x64.zip"))
        if not zips:
            self.skipTest("no ZIP made beside the program (cpack -G ZIP)")
        self.zip = zipfile.ZipFile(zips[0])
        self.addCleanup(self.zip.close)
        self.names = {os.path.basename(n): n for n in self.zip.namelist()}

    def test_the_zip_holds_every_program_as_built(self):
        self.assertEqual(sorted(self.names),
                         ["LICENSE", "QVTBOOT.COM", "README.TXT", "qvtboot.exe", "qvtimage.exe", "qvtpxe.0"])
        for name, path in (("qvtimage.exe", ARGS.exe), ("qvtboot.exe", "qvtboot.exe"),
                           ("QVTBOOT.COM", "real-mode/dos/QVTBOOT.COM"), ("qvtpxe.0", "real-mode/netboot/qvtpxe.0")):
            with self.subTest(name), open(os.path.join(self.built, path), "rb") as f:
                self.assertEqual(self.zip.read(self.names[name]), f.read())

    def test_the_licence_is_a_windows_text(self):
        text = self.zip.read(self.names["LICENSE"])
        self.assertTrue(text.endswith(b"\r\n"))
        self.assertEqual(text.count(b"\n"), text.count(b"\r\n"), "a line ends without CR")
        with open(os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..", "LICENSE"), "rb") as f:
            self.assertEqual(text, f.read().replace(b"\n", b"\r\n"))

    def test_the_readme_is_a_windows_text_naming_every_file(self):
        text = self.zip.read(self.names["README.TXT"])
        self.assertTrue(text.isascii())
        self.assertTrue(text.endswith(b"\r\n"))
        self.assertEqual(text.count(b"\n"), text.count(b"\r\n"), "a line ends without CR")
        self.assertEqual(text.count(b"\r"), text.count(b"\r\n"), "a CR ends no line")
        for line in text.split(b"\r\n"):
            self.assertLessEqual(len(line), 79, line)
        for name in set(self.names) - {"README.TXT"}:
            self.assertIn(name.encode(), text)
        self.assertIn(b"qvtboot A: ", text)
        self.assertIn(b"qvtimage create ", text)
        self.assertIn(b"or in the\r\ncurrent directory", text)
        self.assertIn(b"TFTP", text)


def big_image(path, sector_patches, data_bytes):
    """The f1440 capture's boot sector with `sector_patches` ({offset: packed
    bytes}) and one file BIG.BIN of `data_bytes` sparse zeros."""
    with open(IMAGES["f1440"], "rb") as f:
        header = bytearray(f.read(HEADER_BYTES))
    for offset, value in sector_patches.items():
        header[offset:offset + len(value)] = value
    record = bytearray(RECORD_BYTES)
    record[0:11] = b"BIG     BIN"
    record[11] = 0x20
    struct.pack_into("<HI", record, 26, 0, data_bytes)
    struct.pack_into("<H", record, 24, 0x21)
    with open(path, "wb") as f:
        f.write(bytes(header) + bytes(record))
        f.truncate(HEADER_BYTES + RECORD_BYTES + data_bytes)


class Stops(QvtimageCase):
    def ctrl_c(self, arguments, begun):
        """Runs the exe in a tmux pane (a console under wine), sends Ctrl-C
        once begun() holds, and gives its status."""
        line = " ".join([WINE.command(ARGS.exe)] + [shlex.quote(a) for a in arguments])
        pane = dos_rig.Pane(line, cwd=self.dir)
        try:
            dos_rig.wait_until("the writes to begin", begun)
            pane.send(["C-c"])
            return pane.wait_end()
        finally:
            pane.close()

    def test_ctrl_c_during_the_writes_leaves_nothing(self):
        # Big sparse files, still being written when Ctrl-C comes: extract's
        # directory goes with what it holds, restore's temporary diskette too.
        big_image(self.at("big.qvt"), {}, 0xC0000000)
        diskette = {11: struct.pack("<HBHBHHxH", 4096, 32, 1, 2, 512, 65535, 1)}
        big_image(self.at("disk.qvt"), diskette, 250 << 20)
        os.mkdir(self.at("out"))

        def written(directory):
            return lambda: any(os.stat(os.path.join(directory, n)).st_size > (1 << 20)
                               for n in os.listdir(directory)) if os.path.isdir(directory) else False

        status = self.ctrl_c(["extract", "big.qvt", "files"], written(self.at("files")))
        self.assertEqual(status, STOPPED_STATUS)
        self.assertFalse(os.path.exists(self.at("files")))
        status = self.ctrl_c(["restore", "disk.qvt", "out\\big.img"], written(self.at("out")))
        self.assertEqual(status, STOPPED_STATUS)
        self.assertEqual(os.listdir(self.at("out")), [])


def main():
    global ARGS
    parser = argparse.ArgumentParser()
    parser.add_argument("--exe", required=True)
    parser.add_argument("--qvtboot", required=True)
    parser.add_argument("--qvtimage", required=True)
    parser.add_argument("--work", required=True)
    ARGS, rest = parser.parse_known_args()
    for key in ("exe", "qvtboot", "qvtimage", "work"):
        setattr(ARGS, key, os.path.abspath(getattr(ARGS, key)))
    os.makedirs(ARGS.work, exist_ok=True)
    unittest.main(argv=[sys.argv[0]] + rest, verbosity=2)


if __name__ == "__main__":
    main()
