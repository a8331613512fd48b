#!/usr/bin/env bash
# Installs, builds, makes a small bootable sample diskette with mkfs.fat,
# syslinux and mtools, and captures it into build/demo/BOOT.QVT.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh  # the build and the demo only; scripts/setup_tests.sh adds the tests' needs
bash scripts/build.sh -DQVT_TESTS=OFF -DQVT_SANITIZE=OFF -DQVT_FUZZ=OFF

demo=build/demo
rm -rf "$demo" && mkdir -p "$demo"
disk=$demo/sample.img
mkfs.fat -C -n QVTSAMPLE "$disk" 1440 >/dev/null     # a 1.44 MB FAT12 diskette
syslinux --install "$disk"                            # boot sector + hidden, system LDLINUX.SYS
printf 'DEFAULT hello\nPROMPT 1\nTIMEOUT 50\nSAY Booted from a qvtboot image.\nLABEL hello\n  KERNEL ldlinux.c32\n' >"$demo/syslinux.cfg"
printf 'This diskette was captured by qvtboot.\r\n' >"$demo/readme.txt"
mcopy -i "$disk" "$demo/syslinux.cfg" ::SYSLINUX.CFG
mcopy -i "$disk" "$demo/readme.txt" ::README.TXT
mmd -i "$disk" ::DOCS                                 # subdirectories are not captured

echo "Source diskette ($disk):"
mdir -a -i "$disk" ::
echo "Attributes (LDLINUX.SYS is read-only, hidden and system):"
mattrib -i "$disk" "::*"
echo
echo "\$ QVTBOOT_DRIVE_A=$disk build/qvtboot A: $demo/BOOT.QVT"
QVTBOOT_DRIVE_A=$disk build/qvtboot A: "$demo/BOOT.QVT"
echo
ls -l "$demo/BOOT.QVT"
echo
echo "\$ build/qvtimage list $demo/BOOT.QVT"
build/qvtimage list "$demo/BOOT.QVT"
