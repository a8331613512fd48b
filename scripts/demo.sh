#!/usr/bin/env bash
# The whole system in under a minute: installs what it needs, builds, makes
# a small bootable sample diskette, captures it into build/demo/BOOT.QVT,
# and boots the image on a diskless QEMU PC through qvtpxe.0, served by
# QEMU's own DHCP and TFTP server (no packet leaves QEMU). Shows the booted
# PC's text screen as text and puts QEMU's picture of it in
# build/demo/screen.png.
#
#   bash scripts/demo.sh
#
# The sample is a SYSLINUX diskette (mkfs.fat, syslinux, mtools), or, when
# the FreeDOS files are there ($QVT_FREEDOS_DIR, or ../shared/dos/freedos
# beside the repository: README.md, "DOS"), a FreeDOS diskette booted to
# its A:\> prompt.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh  # the build and the demo only; scripts/setup_tests.sh adds the tests' needs
build=${QVT_BUILD_DIR:-build}  # the test suite's run of the demo builds in a directory of its own
QVT_BUILD_DIR=$build bash scripts/build.sh -DQVT_TESTS=OFF -DQVT_SANITIZE=OFF -DQVT_FUZZ=OFF
export MTOOLS_SKIP_CHECK=1

demo=$build/demo
rm -rf "$demo" && mkdir -p "$demo/tftp"
disk=$demo/sample.img
if fd=$(bash tests/dos/freedos_dir.sh 2>/dev/null); then
  echo "A FreeDOS diskette, from the files in $fd:"
  printf '%s\n' '@ECHO OFF' 'PROMPT $P$G' 'ECHO Booted over the network from BOOT.QVT, captured by qvtboot.' \
    >"$demo/autoexec.bat"
  bash tools/freedos_diskette.sh -l QVTSAMPLE "$disk" "$demo/autoexec.bat"
  booted='A:\>'                                       # the shell's prompt, after AUTOEXEC.BAT
else
  mkfs.fat -C -n QVTSAMPLE "$disk" 1440 >/dev/null     # a 1.44 MB FAT12 diskette
  syslinux --install "$disk"                          # boot sector + hidden, system LDLINUX.SYS
  printf 'DEFAULT hello\nPROMPT 1\nTIMEOUT 0\nSAY Booted over the network from a qvtboot image.\nLABEL hello\n  KERNEL ldlinux.c32\n' >"$demo/syslinux.cfg"
  mcopy -i "$disk" "$demo/syslinux.cfg" ::SYSLINUX.CFG
  booted='boot:'                                      # SYSLINUX's prompt, after its SAY line
fi
printf 'This diskette was captured by qvtboot.\r\n' >"$demo/readme.txt"
mcopy -i "$disk" "$demo/readme.txt" ::README.TXT
mmd -i "$disk" ::DOCS                                 # subdirectories are not captured

echo "Source diskette ($disk):"
mdir -a -i "$disk" ::
echo "Attributes:"
mattrib -i "$disk" "::*"
echo
echo "\$ QVTBOOT_DRIVE_A=$disk $build/qvtboot A: $demo/tftp/BOOT.QVT"
QVTBOOT_DRIVE_A=$disk $build/qvtboot A: "$demo/tftp/BOOT.QVT"
echo
ls -l "$demo/tftp/BOOT.QVT"
echo
echo "\$ $build/qvtimage list $demo/tftp/BOOT.QVT"
$build/qvtimage list "$demo/tftp/BOOT.QVT"

# The TFTP root: the boot program and, beside it, the image it fetches.
cp "$build/real-mode/netboot/qvtpxe.0" "$demo/tftp/qvtpxe.0"
echo
echo "A diskless PC boots $demo/tftp/BOOT.QVT through qvtpxe.0 (QEMU's own DHCP and TFTP server):"
python3 scripts/show_boot.py --tftp "$demo/tftp" --bootfile qvtpxe.0 --until "$booted" --png "$demo/screen.png"
echo "The PC's screen, as QEMU shows it: $demo/screen.png"
