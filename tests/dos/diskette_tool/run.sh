#!/usr/bin/env bash
# The FreeDOS diskette tool, as a user runs it (tools/freedos_diskette.sh
# OUT.IMG, nothing else):
#
#   1. a diskette of each standard size, made with the tool's own
#      AUTOEXEC.BAT, boots FreeDOS in QEMU to its A:\> prompt after the line
#      naming its size, read from the PC's screen; its image is the size's;
#   2. what the tool refuses (a size that is no diskette's, a directory
#      without the FreeDOS files) is said and leaves no image behind.
#
#   bash tests/dos/diskette_tool/run.sh
#
# Takes the FreeDOS files as the tool finds them. Exit status 0 when all
# holds, 1 otherwise; the work directory is removed unless QVT_KEEP=1.
set -euo pipefail

root=$(cd "$(dirname "$0")/../../.." && pwd)
tool=$root/tools/freedos_diskette.sh
boot_seconds=60  # a boot to the prompt takes about a second

fail() { echo "FAIL diskette tool: $*" >&2; exit 1; }
command -v qemu-system-i386 >/dev/null || fail "qemu-system-i386 is not installed (scripts/setup_tests.sh)"

work=$(mktemp -d "${TMPDIR:-/tmp}/qvt-diskette-tool.XXXXXX")
if [ "${QVT_KEEP:-}" = 1 ]; then
  echo "diskette tool: work directory $work"
else
  trap 'rm -rf "$work"' EXIT
fi

for kb in 360 720 1200 1440 2880; do
  img=$work/fd$kb.img
  bash "$tool" -f "$kb" "$img" || fail "the tool made no $kb KB diskette"
  [ "$(stat -c %s "$img")" = $((kb * 1024)) ] || fail "the $kb KB diskette is $(stat -c %s "$img") bytes"
  python3 "$root/scripts/show_boot.py" --floppy "$img" --until 'A:\>' --seconds "$boot_seconds" \
    >"$work/fd$kb.screen" || fail "the $kb KB diskette did not boot to its prompt"
  grep -q "FreeDOS booted from a $kb KB diskette\." "$work/fd$kb.screen" \
    || fail "the $kb KB diskette's screen does not show its AUTOEXEC.BAT's line:$(cat "$work/fd$kb.screen")"
done

# refused ARGS... MESSAGE: the tool fails with MESSAGE and writes no image.
refused() {
  local message=${*: -1} out=$work/refused.img
  if bash "$tool" "${@:1:$#-1}" "$out" 2>"$work/refused.err"; then
    fail "the tool took ${*:1:$#-1}"
  fi
  grep -qF "$message" "$work/refused.err" || fail "for ${*:1:$#-1} the tool said: $(cat "$work/refused.err")"
  [ ! -e "$out" ] || fail "the tool left an image after refusing ${*:1:$#-1}"
}
refused -f 1000 "no diskette of 1000 KB"
mkdir "$work/empty"
refused -d "$work/empty" "no FreeDOS KERNEL.SYS COMMAND.COM bootsect.bin in $work/empty"
echo "diskette tool: FreeDOS booted to its prompt from diskettes of 360, 720, 1200, 1440 and 2880 KB"
