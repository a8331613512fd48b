#!/usr/bin/env bash
# The table of test diskettes (tests/dos/diskettes.sh) captured by the DOS
# build under DOSBox-X, a second DOS beside FreeDOS: every image must equal the
# Linux build's image of the same diskette byte for byte, and every run must end
# with status 0. All diskettes go through one DOSBox-X session, each mounted as
# A: in turn; half the runs are in batch mode, half write to the screen.
#
#   bash tests/dos/dosbox/run.sh
#
# Takes build/qvtboot and build-dos/QVTBOOT.COM (or $QVTBOOT, $QVT_DOS_COM) and
# the emulators package that scripts/setup.sh installs in build-node/. Exit
# status 0 when all holds, 1 otherwise; the work directory is removed unless
# QVT_KEEP=1.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../../.." && pwd)
qvtboot=${QVTBOOT:-$root/build/qvtboot}
dos_com=${QVT_DOS_COM:-$root/build-dos/QVTBOOT.COM}

fail() { echo "FAIL dosbox: $*" >&2; exit 1; }
for f in "$qvtboot" "$dos_com"; do
  [ -f "$f" ] || fail "missing $f (build it first: scripts/build.sh, and the DOS build)"
done

work=$(mktemp -d "${TMPDIR:-/tmp}/qvt-dosbox.XXXXXX")
if [ "${QVT_KEEP:-}" = 1 ]; then
  echo "dosbox: work directory $work"
else
  trap 'rm -rf "$work"' EXIT
fi
export MTOOLS_SKIP_CHECK=1
# shellcheck source=tests/dos/diskettes.sh
source "$root/tests/dos/diskettes.sh"

# The status of the last program, as an IF ERRORLEVEL chain (DOS passes none to the host).
errorlevel_to() {
  echo "SET S=none"
  for ((n = 0; n < 256; n++)); do echo "IF ERRORLEVEL $n SET S=$n"; done
  echo "ECHO %S%>$1"
}

args=(--file "QVTBOOT.COM=$dos_com")
batch=$work/run.bat
echo "@ECHO OFF" >"$batch"
i=0
for name in "${DISKETTES[@]}"; do
  upper=${name^^} # the Linux build takes its arguments in upper case, as DOS does
  make_diskette "$name" "$work/$name.img"
  status=0
  QVTBOOT_DRIVE_A="$work/$name.img" "$qvtboot" A: "$work/$upper.LIN" /B || status=$?
  [ "$status" = 0 ] || fail "$name: the Linux build ended with status $status"
  mode=/B
  [ $((i % 2)) = 0 ] || mode=
  i=$((i + 1))
  args+=(--file "$upper.IMG=$work/$name.img")
  {
    echo "imgmount a $upper.IMG -t floppy >NUL"
    echo "QVTBOOT A: C:\\$upper.QVT $mode"
    errorlevel_to "$upper.ST"
    echo "imgmount -u a >NUL"
  } >>"$batch"
done

out=$work/out
# The outer time limit also ends a run that the emulator's own loop would never
# let the runner's time-out see (the shell's batch processing is host code).
timeout 240 node "$here/dosbox.js" "${args[@]}" --timeout 180 "$batch" "$out" \
  || fail "DOSBox-X did not finish (QVT_KEEP=1 keeps $out/dosbox.log)"

failures=0
for name in "${DISKETTES[@]}"; do
  upper=${name^^}
  status=$(tr -d '\r\n ' <"$out/$upper.ST" 2>/dev/null || echo missing)
  if [ "$status" != 0 ]; then
    echo "FAIL dosbox: $name: the DOS build ended with status $status" >&2
    failures=$((failures + 1))
  elif ! cmp "$work/$upper.LIN" "$out/$upper.QVT"; then
    echo "FAIL dosbox: $name: the DOS build's image differs from the Linux build's" >&2
    failures=$((failures + 1))
  elif ! cmp -s "$work/$name.img" "$out/$upper.IMG"; then
    echo "FAIL dosbox: $name: the capture changed the source diskette" >&2
    failures=$((failures + 1))
  fi
done
[ "$failures" = 0 ] || fail "$failures of ${#DISKETTES[@]} diskettes (QVT_KEEP=1 keeps the work directory)"
echo "dosbox: ${#DISKETTES[@]} diskettes, DOS images equal to the Linux build's"
