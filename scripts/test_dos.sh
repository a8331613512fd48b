#!/usr/bin/env bash
# The DOS build's tests: builds QVTBOOT.COM (build-dos/, the DOS build's one
# command) and the DOS test helpers, then checks the DOS build on FreeDOS under
# Bochs against the Linux build in build/ (tests/dos/bochs_test.py), then runs
# every tests/dos/*/run.sh (DOSBox-X, QEMU). Any mismatch fails the script.
#
#   bash scripts/test_dos.sh
#
# $QVTBOOT names another Linux build, $QVT_DOS_COM a QVTBOOT.COM to test
# instead of building one; $QVT_FREEDOS_DIR the FreeDOS files (see
# tests/dos/freedos_diskette.sh).
set -euo pipefail
cd "$(dirname "$0")/.."

export QVTBOOT=${QVTBOOT:-$PWD/build/qvtboot}
[ -x "$QVTBOOT" ] || { echo "test_dos.sh: no Linux build at $QVTBOOT: run scripts/build.sh first" >&2; exit 1; }
if [ -z "${QVT_DOS_COM:-}" ]; then
  cmake -S . -B build-dos -DCMAKE_TOOLCHAIN_FILE=cmake/dos.cmake >/dev/null
  cmake --build build-dos -j"$(nproc)"
  QVT_DOS_COM=$PWD/build-dos/QVTBOOT.COM
fi
export QVT_DOS_COM

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
# Fails at once, with the places it looked in, when the FreeDOS files are missing.
printf 'REM\n' >"$tmp/autoexec.bat"
bash tests/dos/freedos_diskette.sh "$tmp/probe.img" "$tmp/autoexec.bat"
rm -f "$tmp/probe.img"

bash tests/dos/tools/build.sh "$tmp/tools"
# Every suite runs, whatever the one before it found; any failure fails the script.
failed=()
python3 tests/dos/bochs_test.py --com "$QVT_DOS_COM" --qvtboot "$QVTBOOT" --tools "$tmp/tools" \
  || failed+=(tests/dos/bochs_test.py)
for suite in tests/dos/*/run.sh; do
  echo "test_dos.sh: $suite"
  bash "$suite" || failed+=("$suite")
done
if [ ${#failed[@]} -gt 0 ]; then
  echo "test_dos.sh: FAILED: ${failed[*]}" >&2
  exit 1
fi
