#!/usr/bin/env bash
# The Windows build's tests: builds qvtboot.exe (build-windows/, the
# README's command, cmake/windows.cmake) and its ZIP, then runs it under wine
# against the Linux build in build/ (tests/platform/windows/windows_test.py):
# the diskette table byte for byte, the statuses, the screen. The wine prefix
# is made once, in build-windows/wine-work/prefix, and kept.
#
#   bash scripts/test_windows.sh
#
# $QVTBOOT names another Linux build.
set -euo pipefail
cd "$(dirname "$0")/.."

export QVTBOOT=${QVTBOOT:-$PWD/build/qvtboot}
[ -x "$QVTBOOT" ] || { echo "test_windows.sh: no Linux build at $QVTBOOT: run scripts/build.sh first" >&2; exit 1; }
cmake -S . -B build-windows -DCMAKE_TOOLCHAIN_FILE=cmake/windows.cmake >/dev/null
cmake --build build-windows -j"$(nproc)"
(cd build-windows && cpack -G ZIP >/dev/null)

python3 tests/platform/windows/windows_test.py --exe build-windows/qvtboot.exe --qvtboot "$QVTBOOT" \
  --work build-windows/wine-work
