"""qvtboot.exe under wine against the Linux build: the shared diskette table
captured byte for byte from image files and from a raw drive, the statuses
that leave no image, Windows paths (device names, wide names), and the
screen cell by cell in tmux.

    python3 windows_test.py --exe build-windows/qvtboot.exe --qvtboot build/qvtboot \\
        --work build-windows/wine-work
"""
import argparse
import os
import subprocess
import sys
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(os.path.dirname(HERE)))
sys.path.insert(0, os.path.join(ROOT, "tests", "dos"))
sys.path.insert(0, HERE)
import dos_rig  # noqa: E402
from dos_rig import wait_until  # noqa: E402
from wine_rig import TABLE, Wine, fresh_directory, make_diskettes, windows_path  # noqa: E402

ARGS = None
WINE = None
SOURCES = {}  # table name -> diskette image


def setUpModule():
    global WINE
    WINE = Wine(os.path.join(ARGS.work, "prefix"))
    SOURCES.update(make_diskettes(os.path.join(ARGS.work, "diskettes")))


def tearDownModule():
    WINE.drop_raw_drive("A")
    WINE.stop()


def linux_image(source, out):
    """The Linux build's capture of source, into out (a name in upper case,
    as the Linux build makes it)."""
    env = dict(os.environ, QVTBOOT_DRIVE_A=source)
    subprocess.run([ARGS.qvtboot, "A:", out, "/B"], env=env, check=True, capture_output=True)
    with open(out, "rb") as f:
        return f.read()


class WindowsCase(unittest.TestCase):
    def setUp(self):
        self.dir = fresh_directory(os.path.join(ARGS.work, "run", self.id().rsplit(".", 1)[-1]))

    def at(self, name):
        return os.path.join(self.dir, name)

    def exe(self, arguments, drive_a=None, environment=None, **kwargs):
        environment = dict(environment or {})
        if drive_a:
            environment["QVTBOOT_DRIVE_A"] = windows_path(drive_a)
        return WINE.run(ARGS.exe, arguments, environment=environment, cwd=self.dir, **kwargs)

    def assertNothingBut(self, names):
        self.assertEqual(sorted(os.listdir(self.dir)), sorted(names))


class Capture(WindowsCase):
    def test_table_from_image_files_equals_the_linux_build(self):
        for name in TABLE:
            with self.subTest(name):
                expected = linux_image(SOURCES[name], self.at(name.upper() + ".LNX"))
                r = self.exe(["A:", windows_path(self.at(name.upper() + ".QVT")), "/B"], drive_a=SOURCES[name])
                self.assertEqual(r.returncode, 0, r.stdout)
                with open(self.at(name.upper() + ".QVT"), "rb") as f:
                    self.assertEqual(f.read(), expected)

    def test_raw_drive_equals_the_linux_build(self):
        for name in ("f720", "f1440", "f2880"):
            with self.subTest(name):
                expected = linux_image(SOURCES[name], self.at(name.upper() + ".LNX"))
                WINE.raw_drive("A", SOURCES[name])
                r = self.exe(["A:", name.upper() + ".QVT", "/B"])
                self.assertEqual(r.returncode, 0, r.stdout)
                with open(self.at(name.upper() + ".QVT"), "rb") as f:
                    self.assertEqual(f.read(), expected)
        WINE.drop_raw_drive("A")

    def test_names_outside_the_ansi_code_page_and_replace(self):
        name = "\u03a9\u0436\u6f22.QVT"
        source = SOURCES["f360"]
        r = self.exe(["A:", name, "/B"], drive_a=source)
        self.assertEqual(r.returncode, 0)
        self.assertEqual(os.listdir(self.dir), [name])
        with open(self.at(name), "wb") as f:
            f.write(b"old")
        os.chmod(self.at(name), 0o444)
        r = self.exe(["A:", name, "/R", "/B"], drive_a=source)
        self.assertEqual(r.returncode, 0)
        with open(self.at(name), "rb") as f:
            self.assertEqual(f.read(), linux_image(source, self.at("F360.LNX")))
        self.assertNothingBut([name, "F360.LNX"])

    def test_long_and_relative_paths(self):
        # Past MAX_PATH (260) Windows opens a path only with its long-path
        # prefix; wine opens it either way, so this shows the prefixed path
        # is one that works.
        long_dir = os.path.join("D" * 100, "E" * 100, "F" * 100)
        os.makedirs(self.at(long_dir))
        os.mkdir(self.at("SUB"))
        expected = linux_image(SOURCES["f720"], self.at("F720.LNX"))
        for image, made in ((long_dir.replace("/", "\\") + "\\BOOT.QVT", os.path.join(long_dir, "BOOT.QVT")),
                            (windows_path(self.at(os.path.join(long_dir, "FULL.QVT"))), os.path.join(long_dir, "FULL.QVT")),
                            ("SUB\\..\\UP.QVT", "UP.QVT")):
            with self.subTest(image):
                r = self.exe(["A:", image, "/B"], drive_a=SOURCES["f720"])
                self.assertEqual(r.returncode, 0, r.stdout)
                with open(self.at(made), "rb") as f:
                    self.assertEqual(f.read(), expected)
        self.assertEqual(sorted(os.listdir(self.at(long_dir))), ["BOOT.QVT", "FULL.QVT"])

    def test_line_log_equals_the_linux_build(self):
        # Output to a pipe is no console: the plain line log, byte for byte,
        # for runs that complete and one that fails.
        for name, image in (("f720", "BOOT.QVT"), ("fempty", "BOOT.QVT"), ("f720", "NODIR\\BOOT.QVT")):
            with self.subTest(name=name, image=image):
                windows, linux = fresh_directory(self.at("W")), fresh_directory(self.at("L"))
                r = WINE.run(ARGS.exe, ["A:", image], {"QVTBOOT_DRIVE_A": windows_path(SOURCES[name])}, cwd=windows)
                env = dict(os.environ, QVTBOOT_DRIVE_A=SOURCES[name])
                expected = subprocess.run([ARGS.qvtboot, "A:", image.replace("\\", "/")], env=env, cwd=linux,
                                          capture_output=True)
                self.assertEqual(r.returncode, expected.returncode)
                self.assertEqual(r.stdout, expected.stdout.replace(b"NODIR/", b"NODIR\\"))
                self.assertEqual(os.listdir(windows), os.listdir(linux))


class Statuses(WindowsCase):
    def test_failures_leave_no_image(self):
        f1440 = SOURCES["f1440"]
        not_bootable = self.at("nb.img")
        with open(f1440, "rb") as f:
            data = bytearray(f.read())
        data[510:512] = b"\0\0"
        with open(not_bootable, "wb") as f:
            f.write(data)
        os.mkdir(self.at("dir.img"))
        # A write-protected medium: read-only for root too.
        os.mkdir(self.at("RO"))
        subprocess.run(["mount", "-t", "tmpfs", "-o", "ro,size=64k", "tmpfs", self.at("RO")], check=True)
        os.mkdir(self.at("SUB"))
        f1440 = windows_path(f1440)
        cases = [
            # what, arguments, QVTBOOT_DRIVE_A, status, message
            ("usage", [], None, 1, b"Usage"),
            ("no drive letter", ["X.QVT"], f1440, 1, b"Please, specify a drive"),
            ("invalid option", ["A:", "X.QVT", "/Z"], f1440, 2, b'Invalid option: "/Z"'),
            ("an option too long", ["A:", "/RR", "X.QVT"], f1440, 2, b'Invalid option: "/RR"'),
            ("no such directory", ["A:", "NODIR\\BOOT.QVT"], f1440, 3, b"Can't create"),
            ("a read-only location", ["A:", "RO\\BOOT.QVT"], f1440, 3, b"Can't create"),
            # A directory holds the image: one that cannot be written refuses it.
            ("a directory", ["A:", "RO", "/R"], f1440, 3, b"Can't create"),
            ("no drive", ["Q:", "Q.QVT"], None, 5, b"Error reading boot sector"),
            ("not a disk: a directory", ["A:", "D.QVT"], windows_path(self.at("dir.img")), 5,
             b"Error reading boot sector"),
            ("not a disk: a device", ["A:", "D.QVT"], "NUL", 5, b"Error reading boot sector"),
            ("no such image file", ["A:", "D.QVT"], windows_path(self.at("none.img")), 5,
             b"Error reading boot sector"),
            ("not bootable", ["A:", "N.QVT"], windows_path(not_bootable), 5, b"Error reading boot sector"),
            ("the source itself", ["A:", "nb.img", "/R"], windows_path(not_bootable), 3, b"Can't create"),
            # A colon past the drive names a stream of a file on NTFS.
            ("a stream of a file", ["A:", "BOOT.QVT:s"], f1440, 3, b"Can't create"),
            ("a stream's type", ["A:", "SUB\\X.QVT::$DATA"], f1440, 3, b"Can't create"),
            ("a device behind \\\\?\\", ["A:", "\\\\?\\" + windows_path(self.at("SUB")) + "\\NUL"], f1440, 3,
             b"Can't create"),
        ]
        for device in ("CON", "con.qvt", "NUL", "PRN.X", "AUX", "COM1.QVT", "lpt9", "COM9.a.b", "CON ",
                       "SUB\\NUL.QVT", "COM\u00b9", "com\u00b2.qvt", "COM\u00b3", "LPT\u00b9.X", "lpt\u00b2",
                       "LPT\u00b3.QVT", "COM0.QVT", "lpt0",
                       "CON.", "con .txt", "CON:", "nul.qvt.x"):
            cases.append((device, ["A:", device], f1440, 3, b"Can't create"))
        try:
            for what, arguments, drive, status, message in cases:
                with self.subTest(what):
                    r = self.exe(arguments, environment={"QVTBOOT_DRIVE_A": drive} if drive else {})
                    self.assertEqual(r.returncode, status, r.stdout)
                    self.assertIn(message, r.stdout)
                    self.assertNothingBut(["nb.img", "dir.img", "SUB", "RO"])
                    self.assertEqual(os.listdir(self.at("SUB")) + os.listdir(self.at("RO")), [])
        finally:
            subprocess.run(["umount", self.at("RO")], check=True)
        with open(not_bootable, "rb") as f:
            self.assertEqual(f.read(), data)

    def test_a_root_that_cannot_be_read_is_a_read_failure(self):
        # Cut before the root, and cut behind its first sector with empty
        # files in the sector before it: only the root is read behind the
        # boot sector, and it fails.
        with open(SOURCES["f1440"], "rb") as f:
            whole = f.read()
        with open(self.at("before.img"), "wb") as f:
            f.write(whole[:19 * 512])
        subprocess.run(["mkfs.fat", "-C", "-n", "ROOTFAIL", self.at("empty.img"), "1440"], check=True,
                       capture_output=True)
        for i in range(25):
            subprocess.run(["mcopy", "-i", self.at("empty.img"), "/dev/null", f"::FILE{i}.TXT"], check=True,
                           env=dict(os.environ, MTOOLS_SKIP_CHECK="1"))
        os.truncate(self.at("empty.img"), 20 * 512)
        for source in ("before.img", "empty.img"):
            with self.subTest(source):
                r = self.exe(["A:", "OUT.QVT"], drive_a=self.at(source))
                self.assertEqual(r.returncode, 5, r.stdout)
                self.assertIn(b"Error reading diskette", r.stdout)
                self.assertNothingBut(["before.img", "empty.img"])

    def test_an_image_on_the_raw_source_drive_is_refused(self):
        # A: reads the diskette through \\.\A: and names its files as A:\.
        on_a = self.at("ON_A")
        os.mkdir(on_a)
        WINE.drive_letter("A", on_a)
        WINE.raw_drive("A", SOURCES["f1440"])
        try:
            for arguments in (["A:", "A:\\X.QVT"], ["A:", "a:\\SUB\\..\\X.QVT", "/R"], ["A:", "\\\\?\\A:\\X.QVT"]):
                with self.subTest(arguments):
                    r = self.exe(arguments + ["/B"])
                    self.assertEqual(r.returncode, 3, r.stdout)
                    self.assertEqual(os.listdir(on_a), [])
            # Another letter's drive, and A:\ while A: is an image file, take images.
            r = self.exe(["B:", "A:\\B.QVT", "/B"], environment={"QVTBOOT_DRIVE_B": windows_path(SOURCES["f720"])})
            self.assertEqual(r.returncode, 0, r.stdout)
            r = self.exe(["A:", "A:\\A.QVT", "/B"], drive_a=SOURCES["f720"])
            self.assertEqual(r.returncode, 0, r.stdout)
            self.assertEqual(sorted(os.listdir(on_a)), ["A.QVT", "B.QVT"])
        finally:
            WINE.drop_raw_drive("A")
            WINE.drop_drive_letter("A")

    def test_exists_keeps_the_file(self):
        with open(self.at("BOOT.QVT"), "wb") as f:
            f.write(b"mine")
        r = self.exe(["A:", "boot.qvt", "/B"], drive_a=SOURCES["f360"])
        self.assertEqual(r.returncode, 3)
        with open(self.at("BOOT.QVT"), "rb") as f:
            self.assertEqual(f.read(), b"mine")
        self.assertNothingBut(["BOOT.QVT"])

    def test_full_disk(self):
        full = self.at("full")
        os.mkdir(full)
        subprocess.run(["mount", "-t", "tmpfs", "-o", "size=256k", "tmpfs", full], check=True)
        try:
            r = self.exe(["A:", windows_path(os.path.join(full, "BOOT.QVT"))], drive_a=SOURCES["f1440"])
            self.assertEqual(r.returncode, 6, r.stdout)
            self.assertIn(b"Out of disk space", r.stdout)
            self.assertEqual(os.listdir(full), [])
        finally:
            subprocess.run(["umount", full], check=True)


class Screen(WindowsCase):
    def wine_screen(self, arguments, environment):
        return dos_rig.linux_screen(WINE.command(ARGS.exe), arguments, environment)

    def test_screen_equals_the_linux_build(self):
        for name in ("f720", "fempty"):
            with self.subTest(name):
                linux = dos_rig.linux_screen(ARGS.qvtboot, ["A:", self.at(name.upper() + ".L")],
                                             {"QVTBOOT_DRIVE_A": SOURCES[name]})
                # The shell line of the pane takes '/' as it is, not '\\'.
                source = windows_path(SOURCES[name]).replace("\\", "/")
                image = windows_path(self.at(name.upper() + ".W")).replace("\\", "/")
                windows = self.wine_screen(["A:", image], {"QVTBOOT_DRIVE_A": source})
                for row in range(25):
                    # The image path differs: only its row may.
                    text = "".join(c[0] for c in linux[row])
                    if name.upper() + ".L" in text or name.upper() + ".W" in text:
                        continue
                    self.assertEqual([c[0] for c in windows[row]], [c[0] for c in linux[row]], row)
                    # A terminal shows no colour on a blank: only text is compared.
                    self.assertEqual([dos_rig_colours(c) for c in windows[row] if c[0] != " "],
                                     [dos_rig_colours(c) for c in linux[row] if c[0] != " "], row)


    def test_ctrl_c_stops_as_escape_does(self):
        # The run is held at its first read of file data, so that every key
        # reaches it while it is certainly going.
        mount, control, images = (fresh_directory(self.at(d)) for d in ("mnt", "control", "images"))
        server = subprocess.Popen(["/usr/bin/python3", os.path.join(HERE, "held_source.py"), SOURCES["f1440"],
                                   mount, control])
        pane = None

        def release():
            open(os.path.join(control, "go"), "w").close()

        try:
            def mounted():
                self.assertIsNone(server.poll(), "held_source.py ended (is python3-fusepy installed?)")
                return os.path.ismount(mount)

            wait_until("the held source", mounted)
            source = windows_path(os.path.join(mount, "disk.img")).replace("\\", "/")
            image = windows_path(os.path.join(images, "BOOT.QVT")).replace("\\", "/")
            pane = dos_rig.Pane(f"clear; env QVTBOOT_DRIVE_A={source} {WINE.command(ARGS.exe)} A: {image}")
            wait_until("the held read", lambda: os.path.exists(os.path.join(control, "held")))
            wait_until("the screen", lambda: "Boot sector type" in pane.text())
            # Ctrl-Break has no key in a terminal, and wine 8 raises no
            # CTRL_BREAK_EVENT for GenerateConsoleCtrlEvent: Ctrl-C only. The
            # run goes on to its next poll, which stops it as ESC would.
            pane.send(["C-c"])
            self.assertIsNone(pane.status(), "Ctrl-C ended the run before its poll")
            release()
            self.assertEqual(pane.wait_end("the end of the run"), 255)
            self.assertIn("Interrupted by ESC", pane.text())
            self.assertEqual(os.listdir(images), [])
        finally:
            # A run still held would keep the file system busy.
            release()
            if pane:
                pane.close()
            if os.path.ismount(mount):
                wait_until("the source let go",
                           lambda: subprocess.run(["umount", mount], capture_output=True).returncode == 0)
            server.wait(timeout=dos_rig.GUARD_SECONDS)


class HostHabits(WindowsCase):
    def test_help_and_version(self):
        for option in ["--help", "-h"]:
            r = self.exe([option])
            self.assertEqual(r.returncode, 0, option)
            self.assertTrue(r.stdout.startswith(b"Usage: QVTBOOT D: [Filename] [/X] [/S] [/R] [/B]\n\n"), r.stdout)
            self.assertIn(b"QVTBOOT_DRIVE_X", r.stdout)
            self.assertIn(b"README.TXT", r.stdout)
            self.assertNotIn(b"\r", r.stdout)
            self.assertNotIn(b"\x1b", r.stdout)
        r = self.exe(["--version"])
        self.assertEqual((r.returncode, r.stdout), (0, b"qvtboot 1.00\n"))
        self.assertNothingBut([])

    def test_dash_arguments_are_options_and_failures_say_why(self):
        f1440 = SOURCES["f1440"]
        cases = [
            # arguments, QVTBOOT_DRIVE_A, status, the line on standard error
            (["A:", "-x"], f1440, 2, b"qvtboot: invalid option '-x' (qvtboot --help lists the options)\n"),
            (["A:", "--HELP"], f1440, 2, b"qvtboot: invalid option '--HELP' (qvtboot --help lists the options)\n"),
            (["A:", "NoDir\\boot.qvt"], f1440, 3, b"qvtboot: cannot create NoDir\\boot.qvt: "),
            (["A:", "X.QVT"], self.at("missing.img"), 5, b"qvtboot: A: ("),
        ]
        for arguments, drive_a, status, line in cases:
            for batch in [[], ["/B"]]:
                with self.subTest(arguments=arguments, batch=batch):
                    r = self.exe(arguments + batch, drive_a=drive_a)
                    self.assertEqual(r.returncode, status, r.stdout)
                    self.assertTrue(r.stderr.startswith(line), r.stderr)
                    self.assertEqual(r.stderr.count(b"\n"), 1, r.stderr)
                    # The system's own words, not the C library's.
                    self.assertNotIn(b"No such file or directory", r.stderr)
        self.assertNothingBut([])

    def test_question_mark_is_the_help(self):
        help_text = self.exe(["--help"]).stdout
        for arguments in (["/?"], ["A:", "/?"]):
            r = self.exe(arguments)
            self.assertEqual((r.returncode, r.stdout, r.stderr), (0, help_text, b""), arguments)
        self.assertIn(b"/? shows this text", help_text)
        self.assertNothingBut([])

    def test_the_line_quotes_names_and_says_when_a_drive_is_no_letter(self):
        f1440 = SOURCES["f1440"]
        cases = [
            (["1:", "X.QVT"], 5, b"qvtboot: 1: is not a drive (a drive is a letter, A: to Z:)\n"),
            (["[:", "X.QVT"], 5, b"qvtboot: '[:' is not a drive (a drive is a letter, A: to Z:)\n"),
            (["A:", "NO\x1b[2J\\x.qvt"], 3, b"qvtboot: cannot create 'NO'$'\\033''[2J\\x.qvt': "),
            # A refusal of the host's own says why in its own words.
            (["A:", "NUL"], 3, b"qvtboot: cannot create NUL: it names a device\n"),
            (["A:", "BOOT.QVT:s"], 3,
             b"qvtboot: cannot create BOOT.QVT:s: it names a stream of a file, which no image can be\n"),
        ]
        for arguments, status, line in cases:
            with self.subTest(arguments=arguments):
                r = self.exe(arguments + ["/B"], drive_a=f1440)
                self.assertEqual(r.returncode, status, r.stderr)
                self.assertTrue(r.stderr.startswith(line), r.stderr)
        # A directory that is not there is said to be missing, in the
        # system's words for a file in it.
        in_it = self.exe(["A:", "NODIR\\X.QVT", "/B"], drive_a=f1440)
        missing = in_it.stderr.split(b"NODIR\\X.QVT: ", 1)[-1]
        r = self.exe(["A:", "NODIR\\", "/B"], drive_a=f1440)
        self.assertEqual(r.returncode, 3, r.stderr)
        self.assertEqual(r.stderr, b"qvtboot: cannot create NODIR\\: " + missing)
        self.assertNothingBut([])

    def test_names_keep_their_case_and_a_directory_holds_the_image(self):
        f1440 = SOURCES["f1440"]
        os.mkdir(self.at("srv"))
        for arguments in (["a:", "lab3.qvt", "/b"], ["A:", "srv", "/B"]):
            r = self.exe(arguments, drive_a=f1440)
            self.assertEqual(r.returncode, 0, r.stderr)
        self.assertNothingBut(["lab3.qvt", "srv"])
        self.assertEqual(os.listdir(self.at("srv")), ["BOOT.QVT"])

    def test_default_image_in_the_current_directory_and_qvtfiles_directory(self):
        f1440 = SOURCES["f1440"]
        r = self.exe(["A:", "/B"], drive_a=f1440)
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertNothingBut(["BOOT.QVT"])
        os.mkdir(self.at("SRV"))
        r = self.exe(["A:", "/B"], drive_a=f1440, environment={"QVTFILES": windows_path(self.at("SRV"))})
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertEqual(os.listdir(self.at("SRV")), ["BOOT.QVT"])


def dos_rig_colours(cell):
    """(foreground, background) with the terminal's defaults as DOS's."""
    _, fg, bg = cell
    return (dos_rig.DEFAULT_FOREGROUND if fg is None else fg, 0 if bg is None else bg)


def main():
    global ARGS
    parser = argparse.ArgumentParser()
    parser.add_argument("--exe", required=True)
    parser.add_argument("--qvtboot", required=True)
    parser.add_argument("--work", required=True)
    ARGS, rest = parser.parse_known_args()
    ARGS.exe = os.path.abspath(ARGS.exe)
    ARGS.qvtboot = os.path.abspath(ARGS.qvtboot)
    ARGS.work = os.path.abspath(ARGS.work)
    os.makedirs(ARGS.work, exist_ok=True)
    unittest.main(argv=[sys.argv[0]] + rest, verbosity=2)


if __name__ == "__main__":
    main()
