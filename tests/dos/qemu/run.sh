#!/usr/bin/env bash
# A whole DOS, end to end, in QEMU:
#
#   1. a FreeDOS boot diskette SOURCE whose AUTOEXEC.BAT writes a marker file to
#      drive B: and ends QEMU;
#   2. the Linux build captures SOURCE; FreeDOS, booted in QEMU from a second
#      diskette, runs the DOS build on SOURCE in drive B:; the two images must be
#      equal byte for byte and both runs end with status 0;
#   3. `qvtimage restore` turns the image into a new diskette, which boots
#      FreeDOS in QEMU and runs SOURCE's AUTOEXEC.BAT: the marker is read back
#      from the diskette in B: with mtools.
#
#   bash tests/dos/qemu/run.sh
#
# Takes build/qvtboot, build/qvtimage and build-dos/QVTBOOT.COM (or $QVTBOOT,
# $QVTIMAGE, $QVT_DOS_COM); the FreeDOS files as tools/freedos_diskette.sh
# finds them. Exit status 0 when all holds, 1 otherwise; the work directory is
# removed unless QVT_KEEP=1.
set -euo pipefail

root=$(cd "$(dirname "$0")/../../.." && pwd)
qvtboot=${QVTBOOT:-$root/build/qvtboot}
qvtimage=${QVTIMAGE:-$root/build/qvtimage}
dos_com=${QVT_DOS_COM:-$root/build-dos/QVTBOOT.COM}
qemu_seconds=${QVT_QEMU_SECONDS:-600}  # a boot ends through its batch file; this only stops a hang

fail() { echo "FAIL qemu: $*" >&2; exit 1; }
for f in "$qvtboot" "$qvtimage" "$dos_com"; do
  [ -f "$f" ] || fail "missing $f (build it first: scripts/build.sh, and the DOS build)"
done
command -v qemu-system-i386 >/dev/null || fail "qemu-system-i386 is not installed (scripts/setup_tests.sh)"

work=$(mktemp -d "${TMPDIR:-/tmp}/qvt-qemu.XXXXXX")
if [ "${QVT_KEEP:-}" = 1 ]; then
  echo "qemu: work directory $work"
else
  trap 'rm -rf "$work"' EXIT
fi
export MTOOLS_SKIP_CHECK=1

# The DOS test helpers: RUN writes a program's exit status to a file ("S T",
# T = 0 for a normal end), since DOS passes none to the host; QUIT ends QEMU
# through isa-debug-exit with status 2N+1, so status 1 means the batch file
# ran to its end, anything else a time-out or a crash.
bash "$root/tests/dos/tools/build.sh" "$work/tools"
QEMU_DONE=1

# qemu_boot A.IMG B.IMG LOG: boots A.IMG with B.IMG in drive B:.
qemu_boot() {
  local status=0
  timeout "$qemu_seconds" qemu-system-i386 -M pc -m 16 -display none -no-reboot -boot a \
    -drive "file=$1,if=floppy,index=0,format=raw" -drive "file=$2,if=floppy,index=1,format=raw" \
    -device isa-debug-exit,iobase=0xf4,iosize=0x04 -serial none -parallel none >"$3" 2>&1 || status=$?
  [ "$status" = "$QEMU_DONE" ] || fail "QEMU booting $(basename "$1") ended with status $status, not through its batch file's end (QVT_KEEP=1 keeps $3)"
}

marker_text="FreeDOS ran the restored AUTOEXEC.BAT"

# 1. The source diskette.
printf '%s\n' "ECHO $marker_text>B:\\MARKER.TXT" "QUIT" >"$work/source.bat"
bash "$root/tools/freedos_diskette.sh" -l QVTSOURCE "$work/source.img" "$work/source.bat" "$work/tools/QUIT.COM"

# 2. Captured by the Linux build ...
status=0
QVTBOOT_DRIVE_A="$work/source.img" "$qvtboot" A: "$work/LINUX.QVT" /B || status=$?
[ "$status" = 0 ] || fail "the Linux build ended with status $status"
# ... and by the DOS build, from drive B: of a FreeDOS booted in QEMU.
printf '%s\n' 'RUN A:\STATUS.TXT A:\QVTBOOT.COM B: A:\DOS.QVT' 'QUIT' >"$work/capture.bat"
bash "$root/tools/freedos_diskette.sh" -l QVTRUN "$work/capture.img" "$work/capture.bat" \
  "$work/tools/RUN.COM" "$work/tools/QUIT.COM" "$dos_com=QVTBOOT.COM"
cp "$work/source.img" "$work/source-before.img"
qemu_boot "$work/capture.img" "$work/source.img" "$work/capture.log"
mcopy -n -i "$work/capture.img" ::STATUS.TXT "$work/status.txt" || fail "the DOS run left no STATUS.TXT"
dos_status=$(tr -d '\r\n' <"$work/status.txt")
[ "$dos_status" = "0 0" ] || fail "the DOS build ended with status and termination type \"$dos_status\", not \"0 0\""
mcopy -n -i "$work/capture.img" ::DOS.QVT "$work/DOS.QVT" || fail "the DOS run left no DOS.QVT"
cmp "$work/LINUX.QVT" "$work/DOS.QVT" || fail "the DOS build's image differs from the Linux build's"
cmp -s "$work/source.img" "$work/source-before.img" || fail "the DOS capture changed the source diskette"

# 3. Restored, booted, its AUTOEXEC.BAT run.
"$qvtimage" restore "$work/LINUX.QVT" "$work/restored.img" >/dev/null
mformat -C -f 1440 -v MARKER -i "$work/marker.img" ::
qemu_boot "$work/restored.img" "$work/marker.img" "$work/restored.log"
got=$(mtype -i "$work/marker.img" ::MARKER.TXT 2>/dev/null | tr -d '\r\n') || true
[ "$got" = "$marker_text" ] || fail "no marker from the restored diskette's AUTOEXEC.BAT (got: \"$got\")"

echo "qemu: DOS and Linux images equal ($(stat -c %s "$work/DOS.QVT") bytes), the restored diskette booted FreeDOS and ran its AUTOEXEC.BAT"
