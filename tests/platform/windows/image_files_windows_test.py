"""The Windows build's image slot protocol under wine, through
image_slots_probe.exe: after a commit a delete removes only the file the run
put there, and a slot is known by its resolved path as well as by the path
as given, as on Linux.

    python3 image_files_windows_test.py --probe build-windows/tests/platform/windows/image_slots_probe.exe \\
        --work build-windows/wine-work
"""
import argparse
import os
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from wine_rig import Wine, fresh_directory, windows_path  # noqa: E402

DOS_OK = 0
DOS_ERROR_FILE_NOT_FOUND = 2
DOS_ERROR_FILE_EXISTS = 80

ARGS = None
WINE = None


def setUpModule():
    global WINE
    WINE = Wine(os.path.join(ARGS.work, "prefix"))


def tearDownModule():
    WINE.stop()


class DeleteAfterTheRun(unittest.TestCase):
    def probe(self, scenario):
        directory = fresh_directory(os.path.join(ARGS.work, "run", "slots-" + scenario))
        os.mkdir(os.path.join(directory, "SUB"))
        r = WINE.run(ARGS.probe, [scenario, windows_path(directory)])
        self.assertEqual(r.returncode, 0, r.stderr)
        statuses = dict(line.split() for line in r.stdout.decode().splitlines())
        return directory, {k: int(v) for k, v in statuses.items()}

    def assertOnlyAnother(self, directory):
        self.assertEqual(sorted(os.listdir(directory)), ["BOOT.QVT", "SUB"])
        with open(os.path.join(directory, "BOOT.QVT"), "rb") as f:
            self.assertEqual(f.read(), b"another")

    def test_a_file_that_took_a_committed_image_s_place_is_kept(self):
        directory, statuses = self.probe("taken-after-commit")
        self.assertEqual(statuses["commit"], DOS_OK)
        self.assertEqual(statuses["delete"], DOS_ERROR_FILE_NOT_FOUND)
        self.assertOnlyAnother(directory)

    def test_the_slot_is_known_by_its_resolved_path(self):
        directory, statuses = self.probe("taken-before-commit")
        self.assertEqual(statuses["commit"], DOS_ERROR_FILE_EXISTS)
        self.assertEqual(statuses["delete"], DOS_ERROR_FILE_NOT_FOUND)
        self.assertOnlyAnother(directory)


def main():
    global ARGS
    parser = argparse.ArgumentParser()
    parser.add_argument("--probe", required=True)
    parser.add_argument("--work", required=True)
    ARGS, rest = parser.parse_known_args()
    ARGS.probe = os.path.abspath(ARGS.probe)
    ARGS.work = os.path.abspath(ARGS.work)
    os.makedirs(ARGS.work, exist_ok=True)
    unittest.main(argv=[sys.argv[0]] + rest, verbosity=2)


if __name__ == "__main__":
    main()
