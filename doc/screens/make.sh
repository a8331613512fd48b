#!/usr/bin/env bash
# Makes the two pictures of the README's DOS section from one sample diskette
# (the one scripts/demo.sh makes: mkfs.fat, syslinux, two files, a directory):
#
#   doc/screens/dos.png     QVTBOOT A: run by QVTBOOT.COM in DOSBox-X, its own screenshot
#   doc/screens/linux.png   qvtboot A: run by the Linux build in tmux (80 x 25), the pane
#                           rendered by render_tmux.py
#
#   bash doc/screens/make.sh
#
# Takes build/qvtboot and build-dos/QVTBOOT.COM (or $QVTBOOT, $QVT_DOS_COM).
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
qvtboot=${QVTBOOT:-$root/build/qvtboot}
dos_com=${QVT_DOS_COM:-$root/build-dos/QVTBOOT.COM}
for f in "$qvtboot" "$dos_com"; do
  [ -f "$f" ] || { echo "make.sh: missing $f (build it first)" >&2; exit 1; }
done

work=$(mktemp -d "${TMPDIR:-/tmp}/qvt-screens.XXXXXX")
trap 'tmux -L qvt-screens kill-server 2>/dev/null || true; rm -rf "$work"' EXIT
export MTOOLS_SKIP_CHECK=1

disk=$work/SAMPLE.IMG
mkfs.fat -C -n QVTSAMPLE "$disk" 1440 >/dev/null
syslinux --install "$disk"
printf 'DEFAULT hello\nPROMPT 1\nTIMEOUT 50\nSAY Booted from a qvtboot image.\nLABEL hello\n  KERNEL ldlinux.c32\n' >"$work/syslinux.cfg"
printf 'This diskette was captured by qvtboot.\r\n' >"$work/readme.txt"
mcopy -i "$disk" "$work/syslinux.cfg" ::SYSLINUX.CFG
mcopy -i "$disk" "$work/readme.txt" ::README.TXT
mmd -i "$disk" ::DOCS

# DOS: typed at the prompt, the image going beside the program (C:\BOOT.QVT).
# The screen is cleared through the BIOS (the shell's CLS makes this emulator
# trap now and then): INT 10h 0600h over 25 x 80 cells, the cursor home, RET.
printf '\xb8\x00\x06\xb7\x07\x31\xc9\xba\x4f\x18\xcd\x10\xb4\x02\x30\xff\x31\xd2\xcd\x10\xc3' >"$work/CLEAR.COM"
printf '%s\n' '@ECHO OFF' 'CLEAR' 'ECHO ON' 'QVTBOOT A:' '@ECHO OFF' 'ECHO shot>QVTSHOT.TXT' 'PAUSE >NUL' \
  >"$work/shot.bat"
timeout 120 node "$root/tests/dos/dosbox/dosbox.js" --file "SAMPLE.IMG=$disk" --floppy a=SAMPLE.IMG \
  --file "QVTBOOT.COM=$dos_com" --file "CLEAR.COM=$work/CLEAR.COM" --screenshot "$here/dos.png" "$work/shot.bat" "$work/dos"
[ -s "$work/dos/BOOT.QVT" ] || { echo "make.sh: the DOS run made no image" >&2; exit 1; }

# Linux: the same command in a terminal of the same size; QVTFILES puts the
# image in the work directory.
tmux -L qvt-screens -f /dev/null new-session -d -x 80 -y 25 -s shot \
  "clear; printf '\$ qvtboot A:\n'; QVTFILES=$work/ QVTBOOT_DRIVE_A=$disk $qvtboot A:; sleep 60"
for _ in $(seq 100); do
  [ -s "$work/BOOT.QVT" ] && tmux -L qvt-screens capture-pane -p -t shot | grep -q 'Good-Bye!' && break
  sleep 0.1
done
sleep 0.2
tmux -L qvt-screens capture-pane -e -p -t shot >"$work/linux.txt"
cmp "$work/BOOT.QVT" "$work/dos/BOOT.QVT" || { echo "make.sh: the two images differ" >&2; exit 1; }
/usr/bin/python3 "$here/render_tmux.py" "$work/linux.txt" "$here/linux.png"
echo "made $here/dos.png and $here/linux.png"
