#!/usr/bin/env python3
"""The package's README names every example the package installs.

    installed_readme_test.py SOURCE_DIR

The examples are the files packaging/CMakeLists.txt installs from
packaging/examples/; packaging/debian/README.installed, which opens the
installed README, must name each. Exit 1 with one line per file it leaves out.
"""
import os
import re
import sys


def main():
    source = sys.argv[1]
    with open(os.path.join(source, "packaging", "CMakeLists.txt"), encoding="utf-8") as f:
        installed = sorted(set(re.findall(r"/examples/([^\s\")]+)", f.read())))
    if not installed:
        sys.exit("installed_readme_test: packaging/CMakeLists.txt installs no example any more: mend the pattern")
    with open(os.path.join(source, "packaging", "debian", "README.installed"), encoding="utf-8") as f:
        readme = f.read()
    missing = [name for name in installed if name not in readme]
    for name in missing:
        print(f"packaging/debian/README.installed does not name the installed example {name}")
    return 1 if missing else 0


if __name__ == "__main__":
    sys.exit(main())
