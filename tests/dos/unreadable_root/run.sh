#!/usr/bin/env bash
# A root directory that FreeDOS cannot read, in QEMU: QVTBOOT.COM captures
# drive B: while the BADSECT helper fails the BIOS reads of one of its
# sectors (DOS retries, raises its critical error, and the program answers
# "fail"). A root that stops short, or a file's data, is a read failure:
# "Error reading diskette", status 5, no image; a bad sector behind the
# root's end mark is never read, and the capture equals the Linux build's.
#
#   bash tests/dos/unreadable_root/run.sh
#
# Takes build/qvtboot and build-dos/QVTBOOT.COM (or $QVTBOOT, $QVT_DOS_COM);
# the FreeDOS files as tools/freedos_diskette.sh finds them. One QEMU
# boot a case. Exit status 0 when every case holds, 1 otherwise; the work
# directory is removed unless QVT_KEEP=1.
set -euo pipefail

root=$(cd "$(dirname "$0")/../../.." && pwd)
qvtboot=${QVTBOOT:-$root/build/qvtboot}
dos_com=${QVT_DOS_COM:-$root/build-dos/QVTBOOT.COM}
qemu_seconds=${QVT_QEMU_SECONDS:-60}

fail() { echo "FAIL unreadable root: $*" >&2; exit 1; }
for f in "$qvtboot" "$dos_com"; do
  [ -f "$f" ] || fail "missing $f (build it first: scripts/build.sh, and the DOS build)"
done
command -v qemu-system-i386 >/dev/null || fail "qemu-system-i386 is not installed (scripts/setup_tests.sh)"

work=$(mktemp -d "${TMPDIR:-/tmp}/qvt-badroot.XXXXXX")
if [ "${QVT_KEEP:-}" = 1 ]; then
  echo "unreadable root: work directory $work"
else
  trap 'rm -rf "$work"' EXIT
fi
export MTOOLS_SKIP_CHECK=1 MTOOLS_NO_VFAT=1

bash "$root/tests/dos/tools/build.sh" "$work/tools"
QEMU_DONE=1 # QUIT ends QEMU with status 1: the batch file ran to its end

# The source: a labelled 1.44 MB diskette of 25 files, so that the label and
# the first 15 fill the root's first sector and its end mark lies in the second.
FILES=25
mkfs.fat -C -i 0C0FFEE0 -n ROOTFAIL "$work/source.img" 1440 >/dev/null
for i in $(seq 0 $((FILES - 1))); do
  head -c $((300 + 37 * i)) < <(yes "file $i") >"$work/file"
  mcopy -i "$work/source.img" "$work/file" "::FILE$i.TXT"
done
# The root's first sector, behind the reserved sectors and the FATs; the
# first file's data, behind the root's 32-byte entries.
le16() { od -An -tu2 -j"$2" -N2 "$1" | tr -d ' '; }
root_sector=$(($(le16 "$work/source.img" 14) + $(od -An -tu1 -j16 -N1 "$work/source.img") * $(le16 "$work/source.img" 22)))
data_sector=$((root_sector + $(le16 "$work/source.img" 17) * 32 / 512))

QVTBOOT_DRIVE_A="$work/source.img" "$qvtboot" A: "$work/LINUX.QVT" /B >/dev/null \
  || fail "the Linux build could not capture the source"

# screen_text DUMP: text page 0 of a SCREEN.COM dump, one line a row.
screen_text() {
  python3 -c 'import sys; d = open(sys.argv[1], "rb").read()
print("\n".join(bytes(d[(r * 80 + c) * 2] for c in range(80)).decode("cp437").rstrip() for r in range(25)))' "$1"
}

# what | BADSECT's sector and BIOS status (16 a data error, 128 a time-out), /G: gone | status
cases=(
  "the root's first sector fails|$root_sector 16|5"
  "the root's second sector fails, behind 15 files|$((root_sector + 1)) 16|5"
  "the diskette is gone when the root is read|$root_sector 128 /G|5"
  "a sector behind the root's end mark fails|$((root_sector + 2)) 16|0"
  "the first file's data fails|$data_sector 16|5"
)

failures=0
n=0
for entry in "${cases[@]}"; do
  IFS='|' read -r what bad status <<<"$entry"
  n=$((n + 1))
  dir="$work/case$n"
  mkdir "$dir"
  printf '%s\r\n' "A:\\BADSECT.COM $bad A:\\STATUS.TXT A:\\QVTBOOT.COM B: A:\\DOS.QVT" \
    'A:\SCREEN.COM A:\SCREEN.BIN' 'QUIT' >"$dir/capture.bat"
  bash "$root/tools/freedos_diskette.sh" -l QVTRUN "$dir/capture.img" "$dir/capture.bat" \
    "$work/tools/BADSECT.COM" "$work/tools/SCREEN.COM" "$work/tools/QUIT.COM" "$dos_com=QVTBOOT.COM"
  cp "$work/source.img" "$dir/source.img"
  qemu=0
  timeout "$qemu_seconds" qemu-system-i386 -M pc -m 16 -display none -no-reboot -boot a \
    -drive "file=$dir/capture.img,if=floppy,index=0,format=raw" \
    -drive "file=$dir/source.img,if=floppy,index=1,format=raw" \
    -device isa-debug-exit,iobase=0xf4,iosize=0x04 -serial none -parallel none >"$dir/qemu.log" 2>&1 || qemu=$?

  problems=()
  got=$(mtype -i "$dir/capture.img" ::STATUS.TXT 2>/dev/null | tr -d '\r\n') || true
  screen=
  if mcopy -n -i "$dir/capture.img" ::SCREEN.BIN "$dir/screen.bin" 2>/dev/null; then
    screen=$(screen_text "$dir/screen.bin")
  fi
  image=$(mdir -b -i "$dir/capture.img" ::DOS.QVT 2>/dev/null) || true
  if [ "$qemu" != "$QEMU_DONE" ]; then
    problems+=("QEMU ended with status $qemu, not through the batch file's end")
  elif [ "$got" != "$status 0" ]; then
    problems+=("status and termination type \"$got\", not \"$status 0\"")
  fi
  if [ "$status" = 0 ]; then
    if [ -z "$image" ] || ! mcopy -n -i "$dir/capture.img" ::DOS.QVT "$dir/DOS.QVT" \
      || ! cmp -s "$work/LINUX.QVT" "$dir/DOS.QVT"; then
      problems+=("the image is not the Linux build's")
    fi
  else
    [ -z "$image" ] || problems+=("DOS.QVT was left behind")
    grep -qF "Error reading diskette" <<<"$screen" || problems+=("the screen shows no \"Error reading diskette\"")
  fi
  if [ ${#problems[@]} -eq 0 ]; then
    echo "ok: $what (BADSECT $bad): status $status"
  else
    failures=$((failures + 1))
    echo "FAIL: $what (BADSECT $bad): $(IFS=';'; echo "${problems[*]}")" >&2
    [ -z "$screen" ] || printf '  screen: %s\n' "$(grep -v '^$' <<<"$screen" | tail -3 | paste -sd'|')" >&2
  fi
done
[ "$failures" = 0 ] || fail "$failures of ${#cases[@]} cases failed (QVT_KEEP=1 keeps the boots)"
echo "unreadable root: ${#cases[@]} cases hold"
