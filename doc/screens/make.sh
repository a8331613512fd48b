#!/usr/bin/env bash
# Makes the pictures of the README's DOS and Windows sections from one sample
# diskette (the one scripts/demo.sh makes: mkfs.fat, syslinux, two files, a
# directory):
#
#   doc/screens/dos.png      QVTBOOT A: run by QVTBOOT.COM in DOSBox-X, its own screenshot
#   doc/screens/linux.png    qvtboot A: run by the Linux build in tmux (80 x 25), the pane
#                            rendered by render_tmux.py
#   doc/screens/windows.png  qvtboot A: run by qvtboot.exe under wine in tmux, rendered alike
#
#   bash doc/screens/make.sh [dos] [linux] [windows]    (all three by default)
#
# Takes build/qvtboot, build-dos/QVTBOOT.COM and build-windows/qvtboot.exe
# (or $QVTBOOT, $QVT_DOS_COM, $QVT_EXE); wine runs in the tests' prefix,
# build-windows/wine-work/prefix (or $WINEPREFIX), made if missing. Every
# image made must equal the Linux build's capture of the diskette.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
qvtboot=${QVTBOOT:-$root/build/qvtboot}
dos_com=${QVT_DOS_COM:-$root/build-dos/QVTBOOT.COM}
exe=${QVT_EXE:-$root/build-windows/qvtboot.exe}
export WINEPREFIX=${WINEPREFIX:-$root/build-windows/wine-work/prefix} WINEDEBUG=-all
pictures=("$@")
[ ${#pictures[@]} -gt 0 ] || pictures=(dos linux windows)
wanted() { [[ " ${pictures[*]} " == *" $1 "* ]]; }
needed=("$qvtboot")
wanted dos && needed+=("$dos_com")
wanted windows && needed+=("$exe")
for f in "${needed[@]}"; do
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

# The Linux build's capture, which every picture's image must equal.
QVTBOOT_DRIVE_A=$disk "$qvtboot" A: "$work/EXPECTED.QVT" /B
same_image() {
  cmp "$1" "$work/EXPECTED.QVT" || { echo "make.sh: $1 differs from the Linux build's image" >&2; exit 1; }
}

# A pane of 80 x 25 running the shell line $2 until $3 holds an image and the
# pane shows the report; rendered to $here/$1.png.
shoot_pane() {
  tmux -L qvt-screens -f /dev/null new-session -d -x 80 -y 25 -s shot "$2; sleep 60"
  for _ in $(seq 200); do
    [ -s "$3" ] && tmux -L qvt-screens capture-pane -p -t shot | grep -q 'Good-Bye!' && break
    sleep 0.1
  done
  sleep 0.2
  tmux -L qvt-screens capture-pane -e -p -t shot >"$work/$1.txt"
  tmux -L qvt-screens kill-server
  same_image "$3"
  /usr/bin/python3 "$here/render_tmux.py" "$work/$1.txt" "$here/$1.png"
  echo "made $here/$1.png"
}

if wanted dos; then
  # DOS: typed at the prompt, the image going beside the program (C:\BOOT.QVT).
  # The screen is cleared through the BIOS (the shell's CLS makes this emulator
  # trap now and then): INT 10h 0600h over 25 x 80 cells, the cursor home, RET.
  printf '\xb8\x00\x06\xb7\x07\x31\xc9\xba\x4f\x18\xcd\x10\xb4\x02\x30\xff\x31\xd2\xcd\x10\xc3' >"$work/CLEAR.COM"
  printf '%s\n' '@ECHO OFF' 'CLEAR' 'ECHO ON' 'QVTBOOT A:' '@ECHO OFF' 'ECHO shot>QVTSHOT.TXT' 'PAUSE >NUL' \
    >"$work/shot.bat"
  timeout 120 node "$root/tests/dos/dosbox/dosbox.js" --file "SAMPLE.IMG=$disk" --floppy a=SAMPLE.IMG \
    --file "QVTBOOT.COM=$dos_com" --file "CLEAR.COM=$work/CLEAR.COM" --screenshot "$here/dos.png" "$work/shot.bat" "$work/dos"
  [ -s "$work/dos/BOOT.QVT" ] || { echo "make.sh: the DOS run made no image" >&2; exit 1; }
  same_image "$work/dos/BOOT.QVT"
  echo "made $here/dos.png"
fi

if wanted linux; then
  # Linux: the same command in a terminal of the same size; QVTFILES puts the
  # image in the work directory.
  shoot_pane linux "clear; printf '\$ qvtboot A:\n'; QVTFILES=$work/ QVTBOOT_DRIVE_A=$disk $qvtboot A:" "$work/BOOT.QVT"
fi

if wanted windows; then
  # Windows: typed at cmd's prompt under wine, the diskette an image file.
  # Wine's console starts at the pane's top row, so cmd itself shows the
  # command line.
  if [ ! -d "$WINEPREFIX/drive_c" ]; then
    wineboot -i >/dev/null 2>&1 && wineserver -w
  fi
  mkdir "$work/win"
  printf '%s\r\n' '@ECHO OFF' "SET QVTFILES=$(winepath -w "$work/win")\\" "SET QVTBOOT_DRIVE_A=$(winepath -w "$disk")" \
    'ECHO C:\QVT^>qvtboot A:' "\"$(winepath -w "$exe")\" A:" >"$work/win/shot.bat"
  shoot_pane windows "clear; cd $work/win && wine cmd /c shot.bat" "$work/win/BOOT.QVT"
fi
