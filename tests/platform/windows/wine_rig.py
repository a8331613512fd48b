"""The Windows build under wine, headless: one prefix for the whole suite
(made once, kept in the build tree), a running wineserver so that each start
is quick, Windows paths for host files, and raw drives through the prefix's
dosdevices links; the diskette table that the DOS and Linux builds share."""
import os
import shutil
import subprocess
import sys

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__)))))
sys.path.insert(0, os.path.join(ROOT, "tests", "dos"))
import dos_rig  # noqa: E402

DISKETTES_SH = os.path.join(ROOT, "tests", "dos", "diskettes.sh")
TABLE = dos_rig.run(["bash", "-c", 'source "$1"; echo "${DISKETTES[@]}"', "-", DISKETTES_SH]).decode().split()

WINE_ENV_DROP = ("DISPLAY", "WAYLAND_DISPLAY", "TMUX")
WINE_LOST_STATUS = 127


def lost_in_wine(result):
    """127 (which no program of ours gives), or status 1 with nothing said:
    the run wine loses now and then. A batch-mode status 1 of qvtboot also
    says nothing; it only runs twice."""
    silent = not result.stdout and not result.stderr
    return result.returncode == WINE_LOST_STATUS or (result.returncode == 1 and silent)


class Wine:
    def __init__(self, prefix):
        self.prefix = prefix
        self.env = {k: v for k, v in os.environ.items() if k not in WINE_ENV_DROP and not k.startswith("QVTBOOT_")}
        self.env.update(WINEPREFIX=prefix, WINEDEBUG="-all", WINEDLLOVERRIDES="mscoree,mshtml=")
        if not os.path.isdir(os.path.join(prefix, "drive_c")):
            # Right after a first start, programs fail with c0000135: the
            # prefix is made whole, and wineserver waited for, first.
            subprocess.run(["wineboot", "-i"], env=self.env, stdout=subprocess.DEVNULL,
                           stderr=subprocess.DEVNULL, check=True)
            subprocess.run(["wineserver", "-w"], env=self.env, check=True)
        # A server that stays up for the suite makes each start about 0.1 s.
        # It holds no pipe of ours, or every run would wait for it to end.
        subprocess.run(["wineserver", "-p"], env=self.env, stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL)
        # The first start also starts wine's own services, which stay up with
        # the server: they must not inherit the pipes of a run under test.
        subprocess.run(["wine", "cmd", "/c", "exit"], env=self.env, stdin=subprocess.DEVNULL,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=dos_rig.GUARD_SECONDS)
        self.dosdevices = os.path.join(prefix, "dosdevices")

    def stop(self):
        subprocess.run(["wineserver", "-k"], env=self.env, capture_output=True)

    def run(self, exe, arguments, environment=None, cwd=None, timeout=dos_rig.GUARD_SECONDS, stdin=subprocess.DEVNULL):
        env = dict(self.env, **(environment or {}))
        r = subprocess.run(["wine", exe] + list(arguments), env=env, cwd=cwd, capture_output=True,
                           timeout=timeout, stdin=stdin)
        if lost_in_wine(r) and stdin == subprocess.DEVNULL:
            # Seen about once in a few hundred runs on a loaded machine: the
            # program never ran, or its status was lost in wine. Its runs
            # here are repeatable (a refused run leaves nothing), so the run
            # is made once more.
            print(f"wine_rig: status {r.returncode} and no output from {os.path.basename(exe)} {arguments}: "
                  "run again", file=sys.stderr)
            r = subprocess.run(["wine", exe] + list(arguments), env=env, cwd=cwd, capture_output=True,
                               timeout=timeout, stdin=stdin)
        return r

    def command(self, exe):
        """The shell words that start exe under this prefix (for tmux)."""
        return f"env WINEPREFIX={self.prefix} WINEDEBUG=-all wine {exe}"

    def raw_drive(self, letter, image):
        """Makes \\\\.\\LETTER: read image (a double-colon link is the device)."""
        link = os.path.join(self.dosdevices, letter.lower() + "::")
        if os.path.lexists(link):
            os.remove(link)
        os.symlink(image, link)
        return link

    def drop_raw_drive(self, letter):
        self._drop(letter.lower() + "::")

    def drive_letter(self, letter, directory):
        """Makes LETTER:\\ name directory for paths (a single-colon link)."""
        self._drop(letter.lower() + ":")
        os.symlink(directory, os.path.join(self.dosdevices, letter.lower() + ":"))

    def drop_drive_letter(self, letter):
        self._drop(letter.lower() + ":")

    def _drop(self, name):
        link = os.path.join(self.dosdevices, name)
        if os.path.lexists(link):
            os.remove(link)


def windows_path(path):
    """A host path as Windows programs under wine name it (Z: is /)."""
    return "Z:" + os.path.abspath(path).replace("/", "\\")


def fresh_directory(path):
    shutil.rmtree(path, ignore_errors=True)
    os.makedirs(path)
    return path


def make_diskettes(directory):
    """Each diskette of the table, made afresh in directory: name -> image."""
    directory = fresh_directory(directory)
    made = {}
    for name in TABLE:
        made[name] = os.path.join(directory, name + ".img")
        dos_rig.run(["bash", "-c", 'source "$1"; make_diskette "$2" "$3"', "-", DISKETTES_SH, name, made[name]])
    return made
