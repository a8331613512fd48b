#!/usr/bin/env bash
# The DOS build's tests: builds QVTBOOT.COM (build-dos/, the DOS build's one
# command) and the DOS test helpers, then checks the DOS build on FreeDOS under
# Bochs against the Linux build in build/ (tests/dos/bochs_test.py), then runs
# every tests/dos/*/run.sh (DOSBox-X, QEMU). Any mismatch fails the script.
#
#   bash scripts/test_dos.sh
#
# $QVTBOOT names another Linux build, $QVT_DOS_COM a QVTBOOT.COM to test
# instead of building one; $QVT_FREEDOS_DIR the FreeDOS files (default
# ../shared/dos/freedos beside the repository; see tests/dos/freedos_dir.sh).
# Without them the suites that boot FreeDOS are skipped, the others run, and
# the skip is said at the end (and added to the file $QVT_SKIPPED names, for
# scripts/test.sh); with CI=true their absence fails the script at once.
set -euo pipefail
cd "$(dirname "$0")/.."

export QVTBOOT=${QVTBOOT:-$PWD/build/qvtboot}
[ -x "$QVTBOOT" ] || { echo "test_dos.sh: no Linux build at $QVTBOOT: run scripts/build.sh first" >&2; exit 1; }

# The suites that boot FreeDOS; DOSBox-X's runs DOSBox-X's own DOS.
freedos_suites=(tests/dos/bochs_test.py tests/dos/qemu/run.sh tests/dos/unreadable_root/run.sh tests/dos/diskette_tool/run.sh)
source tests/dos/freedos_or_skip.sh
freedos_or_skip test_dos.sh "${freedos_suites[*]}" || true
skipped() { [ -n "$skip_note" ] && printf '%s\n' "${freedos_suites[@]}" | grep -qxF "$1"; }

source scripts/dos_com.sh

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
bash tests/dos/tools/build.sh "$tmp/tools"
# Every suite runs, whatever the one before it found; any failure fails the script.
failed=()
if ! skipped tests/dos/bochs_test.py; then
  python3 tests/dos/bochs_test.py --com "$QVT_DOS_COM" --qvtboot "$QVTBOOT" --tools "$tmp/tools" \
    || failed+=(tests/dos/bochs_test.py)
fi
for suite in tests/dos/*/run.sh; do
  skipped "$suite" && continue
  echo "test_dos.sh: $suite"
  bash "$suite" || failed+=("$suite")
done
report_skip test_dos.sh
if [ ${#failed[@]} -gt 0 ]; then
  echo "test_dos.sh: FAILED: ${failed[*]}" >&2
  exit 1
fi
