#!/usr/bin/env python3
"""The sizes the documents give are the build's own.

    sizes_test.py SOURCE_DIR BUILD_DIR

The DOS program's length in README.md is the length of the QVTBOOT.COM that
BUILD_DIR made; the boot handler's resident block in doc/netboot.md is the
one the boot program's link map gives, and the whole KiB it takes are those
the documents give; the memory QVTBOOT.COM was measured to need reads the
same in README.md and in the manual page. Exit 1 with one line per
difference.
"""
import os
import re
import sys


def number(text):
    return int(text.replace(",", ""))


def found(path, pattern):
    with open(path, encoding="utf-8") as f:
        match = re.search(pattern, f.read())
    if match is None:
        sys.exit(f"sizes_test: {path} no longer says {pattern!r}: mend the pattern with the text")
    return match


def main():
    source, build = sys.argv[1], sys.argv[2]
    readme = os.path.join(source, "README.md")
    failures = []

    said = number(found(readme, r"`ls -l build-dos/QVTBOOT\.COM`: ([\d,]+) bytes").group(1))
    made = os.path.getsize(os.path.join(build, "real-mode", "dos", "QVTBOOT.COM"))
    if said != made:
        failures.append(f"README.md gives QVTBOOT.COM {said:,} bytes; the build made {made:,}")

    netboot = os.path.join(source, "doc", "netboot.md")
    said = number(found(netboot, r"its resident block, ([\d,]+) bytes").group(1))
    link_map = os.path.join(build, "real-mode", "netboot", "qvtpxe.0.map")
    made = int(found(link_map, r"(0x[0-9a-f]+)\s+__resident_bytes =").group(1), 16)
    if said != made:
        failures.append(f"doc/netboot.md gives the resident block {said:,} bytes; the link map {made:,}")
    kib = (made + 1023) // 1024
    for path, pattern in ((netboot, r"the handler takes (\d+) KiB"), (netboot, r"the handler's (\d+) KiB"),
                          (readme, r"the handler's (\d+) KiB")):
        taken = int(found(path, pattern).group(1))
        if taken != kib:
            failures.append(f"{os.path.relpath(path, source)} gives the handler {taken} KiB; "
                            f"its resident block takes {kib}")

    measured = found(readme, r"largest free block of ([\d,]+)\s+paragraphs\s+\(([\d,]+)\s+bytes")
    paragraphs, block = number(measured.group(1)), number(measured.group(2))
    if paragraphs * 16 != block:
        failures.append(f"README.md: {paragraphs:,} paragraphs are not {block:,} bytes")
    manual = os.path.join(source, "doc", "qvtboot.1")
    in_manual = number(found(manual, r"largest free block of ([\d,]+) bytes").group(1))
    if in_manual != block:
        failures.append(f"doc/qvtboot.1 gives the free block {in_manual:,} bytes; README.md {block:,}")

    for failure in failures:
        print(failure)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
