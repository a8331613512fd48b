#!/usr/bin/env python3
"""Boots a QEMU PC and shows what it shows: its text screen as text on
stdout and, with --png, QEMU's own picture of its display.

  python3 scripts/show_boot.py --until TEXT [--png OUT.PNG] [--seconds N]
      (--tftp DIR --bootfile NAME | --floppy IMAGE)

--tftp: a diskless PC whose network ROM gets NAME from QEMU's own DHCP and
TFTP server serving DIR (restrict=on: no packet leaves QEMU). --floppy: a
PC without a network card booting IMAGE from drive A:. The screen is read
from the PC's text page until TEXT shows on it, then shown and the PC
stopped. Exit status 0 when TEXT showed within N seconds (default 60), 1
otherwise, with the screen it showed instead."""
import argparse
import os
import shutil
import sys
import tempfile

ROOT = os.path.abspath(os.path.join(os.path.dirname(__file__), ".."))
sys.path.insert(0, os.path.join(ROOT, "tests", "netboot"))
import netboot_rig as rig  # noqa: E402

SETTLE_SECONDS = 0.5  # the rest of a line being written when TEXT showed


def main():
    parser = argparse.ArgumentParser(description="Boots a QEMU PC and shows its screen.")
    parser.add_argument("--until", required=True, help="the text that shows the boot is done")
    parser.add_argument("--png", help="where QEMU's picture of the screen goes")
    parser.add_argument("--seconds", type=float, default=60)
    parser.add_argument("--tftp")
    parser.add_argument("--bootfile")
    parser.add_argument("--floppy")
    args = parser.parse_args()
    if bool(args.floppy) == bool(args.tftp and args.bootfile):
        parser.error("give either --tftp and --bootfile, or --floppy")
    work = tempfile.mkdtemp(prefix="qvt-show-boot.")
    boot = None
    try:
        boot = rig.Boot(work, "pc", args.tftp, args.bootfile,
                        floppy=os.path.abspath(args.floppy) if args.floppy else None)
        boot.wait_screen(args.until, seconds=args.seconds)
        rig.time.sleep(SETTLE_SECONDS)
        cells = boot.text_page()
        if args.png:
            boot.monitor().command("screendump", filename=os.path.abspath(args.png), format="png")
    except (rig.Failure, OSError) as failure:
        print(f"show_boot.py: {failure}", file=sys.stderr)
        return 1
    finally:
        if boot is not None:
            boot.kill()
        shutil.rmtree(work, ignore_errors=True)
    lines = rig.screen_lines(cells)
    while lines and not lines[-1]:
        lines.pop()
    print("+" + "-" * rig.COLUMNS + "+")
    for line in lines:
        print("|" + line.ljust(rig.COLUMNS) + "|")
    print("+" + "-" * rig.COLUMNS + "+")
    return 0


if __name__ == "__main__":
    sys.exit(main())
