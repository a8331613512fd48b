#!/usr/bin/env python3
"""Fails when a file includes a header from a directory its own may not include.

The rule is the table of doc/architecture.md ("Directory | Its job | May
include"), read from there so that the map and the check cannot part.

    check_includes.py ROOT    checks the tree at ROOT; exit 1 and one line per
                              violation, exit 0 when none
"""
import os
import re
import sys

ALWAYS_ALLOWED = {"platform_limits.h", "version.h"}
SOURCE_SUFFIXES = (".cpp", ".h", ".S")
INCLUDE = re.compile(r'^\s*#\s*include\s*"([^"]+)"', re.M)
CODE = re.compile(r"`([^`]+)`")


def read_map(root):
    """Directory -> the directories it may include, from the doc's table."""
    rules = {}
    with open(os.path.join(root, "doc", "architecture.md"), encoding="utf-8") as doc:
        for line in doc:
            cells = [c.strip() for c in line.strip().strip("|").split("|")]
            if len(cells) != 3 or not cells[0].startswith("`"):
                continue
            directory = CODE.findall(cells[0])[0]
            rules[directory] = set(CODE.findall(cells[2]))
    if not rules:
        sys.exit("check_includes: no table in doc/architecture.md")
    return rules


def owner(path, directories):
    """The longest directory of the table that holds path, or None."""
    best = None
    for d in directories:
        if path == d or path.startswith(d + "/"):
            if best is None or len(d) > len(best):
                best = d
    return best


def resolve(root, including, name):
    """The included header's path relative to root, or None when not ours."""
    beside = os.path.normpath(os.path.join(os.path.dirname(including), name))
    if os.path.exists(os.path.join(root, beside)):
        return beside
    under_src = os.path.normpath(os.path.join("src", name))
    if os.path.exists(os.path.join(root, under_src)):
        return under_src
    return None


def violations(root):
    rules = read_map(root)
    found = []
    for top in ("src", "tools", "fuzz"):
        for dirpath, _, files in os.walk(os.path.join(root, top)):
            for f in sorted(files):
                if not f.endswith(SOURCE_SUFFIXES):
                    continue
                path = os.path.relpath(os.path.join(dirpath, f), root)
                mine = owner(path, rules)
                if mine is None:
                    found.append(f"{path}: its directory is not in doc/architecture.md")
                    continue
                with open(os.path.join(root, path), encoding="utf-8", errors="replace") as src:
                    text = src.read()
                for name in INCLUDE.findall(text):
                    if os.path.basename(name) in ALWAYS_ALLOWED and "/" not in name:
                        continue
                    target = resolve(root, path, name)
                    if target is None:
                        continue  # a generated or system header
                    if os.path.dirname(target) == os.path.dirname(path):
                        continue  # beside the file
                    theirs = owner(target, rules)
                    if theirs not in rules[mine]:
                        found.append(f'{path}: includes "{name}" ({theirs or "unmapped"}), '
                                     f"which {mine} may not include")
    return found


def main():
    root = sys.argv[1] if len(sys.argv) > 1 else "."
    found = violations(root)
    for v in found:
        print(v)
    return 1 if found else 0


if __name__ == "__main__":
    sys.exit(main())
