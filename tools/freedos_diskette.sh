#!/usr/bin/env bash
# Makes a bootable FreeDOS diskette image of any standard size, to capture
# with qvtboot, from the three FreeDOS files (KERNEL.SYS, COMMAND.COM,
# bootsect.bin) that README.md ("DOS") says where to fetch.
#
#   bash tools/freedos_diskette.sh [-f KB] [-l LABEL] [-c CONFIG.SYS] [-d DIR]
#        OUT.IMG [AUTOEXEC.BAT [FILE[=DOSNAME]]...]
#
# -f gives the diskette's size in KB: 360, 720, 1200, 1440 (the default) or
# 2880. OUT.IMG gets the FreeDOS boot sector's code around mformat's own
# parameter block for that size (the sector copied whole over a formatted
# image would put its parameter block in place of the image's), KERNEL.SYS,
# COMMAND.COM, a CONFIG.SYS and an AUTOEXEC.BAT (line ends are made CR LF),
# then every FILE in the root directory, under its own name in upper case or
# under DOSNAME. Without AUTOEXEC.BAT the diskette says it booted and stops
# at the A:\> prompt. -l sets the volume label (default FREEDOS), -c replaces
# the CONFIG.SYS:
#   SWITCHES=/N /F    no F5/F8 prompts, no start-up delay
#   FILES=20, BUFFERS=20
#   SHELL=A:\COMMAND.COM A:\ /E:512 /P
#
# The FreeDOS files are read, never copied into the repository, from DIR
# (-d), $QVT_FREEDOS_DIR, or ../shared/dos/freedos beside the repository
# (tests/dos/freedos_dir.sh decides). Prints the directory used on stderr
# when QVT_VERBOSE is set. Needs mtools. Exit status 0 on success, 1 on any
# failure, with OUT.IMG removed.
set -euo pipefail

usage="usage: freedos_diskette.sh [-f KB] [-l LABEL] [-c CONFIG.SYS] [-d DIR] OUT.IMG [AUTOEXEC.BAT [FILE[=DOSNAME]]...]"
die() { echo "freedos_diskette.sh: $*" >&2; exit 1; }

root=$(cd "$(dirname "$0")/.." && pwd)

if [ "${1:-}" = --help ] || [ "${1:-}" = -h ]; then
  cat <<HELP
$usage
Makes OUT.IMG, a bootable FreeDOS diskette image, from KERNEL.SYS,
COMMAND.COM and bootsect.bin.
  -f KB          the diskette's size: 360, 720, 1200, 1440 (default) or 2880
  -l LABEL       the volume label (default FREEDOS)
  -c CONFIG.SYS  a CONFIG.SYS of your own (default: no start-up prompts,
                 FILES=20, BUFFERS=20, SHELL=A:\\COMMAND.COM A:\\ /E:512 /P)
  -d DIR         the FreeDOS files' directory (default \$QVT_FREEDOS_DIR,
                 then ../shared/dos/freedos beside the repository)
  AUTOEXEC.BAT   run at boot (default: a line saying FreeDOS booted, then
                 the A:\\> prompt)
  FILE[=NAME]    further files for the root directory, under NAME if given
Then: QVTBOOT_DRIVE_A=OUT.IMG qvtboot A: BOOT.QVT
HELP
  exit 0
fi

label=FREEDOS
config=
size=1440
while getopts "l:c:f:d:" opt; do
  case $opt in
    l) label=$OPTARG ;;
    c) config=$OPTARG ;;
    f) size=$OPTARG ;;
    d) export QVT_FREEDOS_DIR=$OPTARG ;;
    *) die "$usage" ;;
  esac
done
shift $((OPTIND - 1))
[ $# -ge 1 ] || die "$usage"
case $size in
  360 | 720 | 1200 | 1440 | 2880) ;;
  *) die "no diskette of $size KB: the sizes are 360, 720, 1200, 1440 and 2880" ;;
esac
out=$1
autoexec=${2:-}
shift $(($# < 2 ? $# : 2))
[ -z "$autoexec" ] || [ -f "$autoexec" ] || die "no such AUTOEXEC.BAT: $autoexec"

fd=$(bash "$root/tests/dos/freedos_dir.sh" 2>&1) || die "$fd"
[ -z "${QVT_VERBOSE:-}" ] || echo "freedos_diskette.sh: FreeDOS files from $fd" >&2

tmp=$(mktemp -d)
done_ok=
finish() {
  rm -rf "$tmp"
  [ -n "$done_ok" ] || rm -f "$out"
}
trap finish EXIT

# DOS wants CR LF; a file that already has them is left as it is.
to_dos() { sed -e 's/\r$//' -e 's/$/\r/' "$1" >"$2"; }

if [ -n "$config" ]; then
  [ -f "$config" ] || die "no such CONFIG.SYS: $config"
  to_dos "$config" "$tmp/CONFIG.SYS"
else
  printf '%s\r\n' 'SWITCHES=/N /F' 'FILES=20' 'BUFFERS=20' 'SHELL=A:\COMMAND.COM A:\ /E:512 /P' \
    >"$tmp/CONFIG.SYS"
fi
if [ -n "$autoexec" ]; then
  to_dos "$autoexec" "$tmp/AUTOEXEC.BAT"
else
  printf '%s\r\n' '@ECHO OFF' 'PROMPT $P$G' "ECHO FreeDOS booted from a $size KB diskette." >"$tmp/AUTOEXEC.BAT"
fi

rm -f "$out"
export MTOOLS_NO_VFAT=1 MTOOLS_SKIP_CHECK=1
mformat -C -f "$size" -v "$label" -B "$fd/bootsect.bin" -i "$out" :: \
  || die "mformat failed for $out"
mcopy -i "$out" "$fd/KERNEL.SYS" ::KERNEL.SYS || die "mcopy KERNEL.SYS failed"
mcopy -i "$out" "$fd/COMMAND.COM" ::COMMAND.COM || die "mcopy COMMAND.COM failed"
mcopy -i "$out" "$tmp/CONFIG.SYS" ::CONFIG.SYS || die "mcopy CONFIG.SYS failed"
mcopy -i "$out" "$tmp/AUTOEXEC.BAT" ::AUTOEXEC.BAT || die "mcopy AUTOEXEC.BAT failed"
for spec in "$@"; do
  file=${spec%%=*}
  if [ "$file" = "$spec" ]; then
    name=$(basename "$file" | tr '[:lower:]' '[:upper:]')
  else
    name=${spec#*=}
  fi
  [ -f "$file" ] || die "no such file: $file"
  mcopy -o -i "$out" "$file" "::$name" || die "mcopy $file failed"
done
done_ok=1
