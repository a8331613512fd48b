#!/usr/bin/env bash
# The table of test diskettes (tests/dos/diskettes.sh) captured by the DOS
# build under DOSBox-X, a second DOS beside FreeDOS: every image must equal the
# Linux build's image of the same diskette byte for byte, and every run must end
# with status 0. All diskettes go through one DOSBox-X session, each mounted as
# A: in turn; half the runs are in batch mode, half write to the screen. Then
# the failures DOSBox-X can show: statuses 1, 2, 3 and 5, with no image left
# (and an existing one untouched). Last the CPU check, one short session for
# each CPU type: an 8086, an 80186 and an 80286 get the message and status 8,
# a 386 goes on past the check.
#
#   bash tests/dos/dosbox/run.sh
#
# Takes build/qvtboot and build-dos/QVTBOOT.COM (or $QVTBOOT, $QVT_DOS_COM) and
# the emulators package that scripts/setup_tests.sh installs in build-node/. Exit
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

# Failures on this DOS too: each ends with its status and leaves no image.
# NAME|ARGUMENTS|STATUS, run with the diskette F360 still in drive A: (for
# EXISTS, F360.QVT was made above and must stay as it was).
cp "$work/f360.img" "$work/noboot.img"
printf '\0\0' | dd of="$work/noboot.img" bs=1 seek=510 conv=notrunc status=none # no 55 AA
args+=(--file "NOBOOT.IMG=$work/noboot.img")
failure_cases=(
  "USAGE||1"
  "NODRIVE|C:\\NODRIVE.QVT|1"
  "OPTION|A: /Q C:\\OPTION.QVT|2"
  "EXISTS|A: C:\\F360.QVT|3"
  "NOBOOT|A: C:\\NOBOOT.QVT /B|5"
  "EMPTY|B: C:\\EMPTY.QVT|5"
)
{
  echo "imgmount a F360.IMG -t floppy >NUL"
  for c in "${failure_cases[@]:0:4}"; do
    IFS='|' read -r case_name case_args _ <<<"$c"
    echo "QVTBOOT $case_args"
    errorlevel_to "$case_name.ST"
  done
  echo "imgmount -u a >NUL"
  echo "imgmount a NOBOOT.IMG -t floppy >NUL"
  for c in "${failure_cases[@]:4}"; do # EMPTY: nothing is mounted as B:
    IFS='|' read -r case_name case_args _ <<<"$c"
    echo "QVTBOOT $case_args"
    errorlevel_to "$case_name.ST"
  done
  echo "imgmount -u a >NUL"
} >>"$batch"

out=$work/out
# The run ends with its batch file; the time limits only stop a hang. The
# outer one also ends a run that the emulator's own loop would never let the
# runner's time-out see (the shell's batch processing is host code).
timeout 660 node "$here/dosbox.js" "${args[@]}" --timeout 600 "$batch" "$out" \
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
for c in "${failure_cases[@]}"; do
  IFS='|' read -r case_name _ expected <<<"$c"
  status=$(tr -d '\r\n ' <"$out/$case_name.ST" 2>/dev/null || echo missing)
  if [ "$status" != "$expected" ]; then
    echo "FAIL dosbox: $case_name: status $status, not $expected" >&2
    failures=$((failures + 1))
  elif [ "$case_name" != EXISTS ] && [ -e "$out/$case_name.QVT" ]; then
    echo "FAIL dosbox: $case_name: an image file was left behind" >&2
    failures=$((failures + 1))
  fi
done
# The CPU check. DOSBox-X's own shell and DOS run in host code whatever the CPU
# type, so only the program runs on the older CPU. A check that sends that CPU
# astray never lets the session end: each has a time limit of its own. On a
# 386 the program goes on to its usage (status 1) and writes no such message.
cpu_message="QVTBOOT needs an 80386 or later"
cpu_cases=("8086|8" "80186|8" "286|8" "386|1")
for c in "${cpu_cases[@]}"; do
  IFS='|' read -r cputype expected <<<"$c"
  cpu_work=$work/cpu-$cputype
  mkdir "$cpu_work"
  { echo "@ECHO OFF"; echo "QVTBOOT >CPU.OUT"; errorlevel_to CPU.ST; } >"$cpu_work/run.bat"
  if ! timeout 60 node "$here/dosbox.js" --file "QVTBOOT.COM=$dos_com" --conf "cpu.cputype=$cputype" \
    --timeout 30 "$cpu_work/run.bat" "$cpu_work/out"; then
    echo "FAIL dosbox: CPU type $cputype: the run did not end" >&2
    failures=$((failures + 1))
    continue
  fi
  status=$(tr -d '\r\n ' <"$cpu_work/out/CPU.ST" 2>/dev/null || echo missing)
  if [ "$status" != "$expected" ]; then
    echo "FAIL dosbox: CPU type $cputype: status $status, not $expected" >&2
    failures=$((failures + 1))
  elif [ "$expected" = 8 ] && ! printf '%s\r\n' "$cpu_message" | cmp -s - "$cpu_work/out/CPU.OUT"; then
    echo "FAIL dosbox: CPU type $cputype: the output is not \"$cpu_message\"" >&2
    failures=$((failures + 1))
  elif [ "$expected" != 8 ] && grep -qF "$cpu_message" "$cpu_work/out/CPU.OUT"; then
    echo "FAIL dosbox: CPU type $cputype: the program stopped at the CPU check" >&2
    failures=$((failures + 1))
  fi
done

[ "$failures" = 0 ] || fail "$failures failures (QVT_KEEP=1 keeps the work directory)"
echo "dosbox: ${#DISKETTES[@]} diskettes, DOS images equal to the Linux build's;" \
  "statuses 1, 2, 3 and 5 with no image left; status 8 on an 8086, 80186 and 80286"
