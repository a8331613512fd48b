#!/usr/bin/env bash
# Assembles a 1.44 MB FreeDOS boot diskette image with mtools, for the DOS tests.
#
#   bash tests/dos/freedos_diskette.sh [-l LABEL] [-c CONFIG.SYS] [-f KB] OUT.IMG AUTOEXEC.BAT [FILE[=DOSNAME]]...
#
# -f gives the diskette's size as mformat takes it (360, 720, 1200, 1440, 2880;
# default 1440). OUT.IMG gets the FreeDOS boot sector, KERNEL.SYS, COMMAND.COM, a CONFIG.SYS
# and the given AUTOEXEC.BAT (line ends are made CR LF), then every FILE in
# the root directory, under its own name in upper case or under DOSNAME.
# -l sets the volume label (default FREEDOS), -c replaces the CONFIG.SYS:
#   SWITCHES=/N /F    no F5/F8 prompts, no start-up delay
#   FILES=20, BUFFERS=20
#   SHELL=A:\COMMAND.COM A:\ /E:512 /P
#
# The FreeDOS files are read, never copied into the repository, from the
# directory tests/dos/freedos_dir.sh names ($QVT_FREEDOS_DIR, or
# ../shared/dos/freedos beside the repository). Prints the directory used on
# stderr when QVT_VERBOSE is set. Exit status 0 on success, 1 on any failure.
set -euo pipefail

die() { echo "freedos_diskette.sh: $*" >&2; exit 1; }

root=$(cd "$(dirname "$0")/../.." && pwd)

label=FREEDOS
config=
size=1440
while getopts "l:c:f:" opt; do
  case $opt in
    l) label=$OPTARG ;;
    c) config=$OPTARG ;;
    f) size=$OPTARG ;;
    *) die "usage: freedos_diskette.sh [-l LABEL] [-c CONFIG.SYS] [-f KB] OUT.IMG AUTOEXEC.BAT [FILE[=DOSNAME]]..." ;;
  esac
done
shift $((OPTIND - 1))
[ $# -ge 2 ] || die "usage: freedos_diskette.sh [-l LABEL] [-c CONFIG.SYS] [-f KB] OUT.IMG AUTOEXEC.BAT [FILE[=DOSNAME]]..."
out=$1 autoexec=$2
shift 2
[ -f "$autoexec" ] || die "no such AUTOEXEC.BAT: $autoexec"

fd=$(bash "$root/tests/dos/freedos_dir.sh" 2>&1) || die "$fd"
[ -z "${QVT_VERBOSE:-}" ] || echo "freedos_diskette.sh: FreeDOS files from $fd" >&2

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

# DOS wants CR LF; a file that already has them is left as it is.
to_dos() { sed -e 's/\r$//' -e 's/$/\r/' "$1" >"$2"; }

if [ -n "$config" ]; then
  [ -f "$config" ] || die "no such CONFIG.SYS: $config"
  to_dos "$config" "$tmp/CONFIG.SYS"
else
  printf '%s\r\n' 'SWITCHES=/N /F' 'FILES=20' 'BUFFERS=20' 'SHELL=A:\COMMAND.COM A:\ /E:512 /P' \
    >"$tmp/CONFIG.SYS"
fi
to_dos "$autoexec" "$tmp/AUTOEXEC.BAT"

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
