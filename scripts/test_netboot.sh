#!/usr/bin/env bash
# The network boot program's tests: builds qvtpxe.0 (build-pxe/, the README's
# one command) and the DOS test helpers, then boots diskless QEMU PCs from
# BOOT.QVT images (tests/netboot/boot_test.py) and over HTTP
# (tests/netboot/http_test.py), boot disks that ask more of a
# diskette drive than FreeDOS, on QEMU pc and q35 (INT 13h probes, an INT 15h
# hook, memory managers, write protection: tests/netboot/diskette_drive_test.py),
# a Bochs PC with another BIOS and network ROM (tests/netboot/bochs_test.py) and, as root, through dnsmasq
# in a network namespace of its own (tests/netboot/dnsmasq_test.sh), and from
# tftpd-hpa and a proxy DHCP server (tests/netboot/servers_test.sh), and
# over HTTP from nginx (tests/netboot/nginx_test.sh); the
# README's lab commands, run as pasted (tests/netboot/readme_lab_test.sh); the
# README's ways to start and stop dnsmasq, beside tftpd-hpa too
# (tests/netboot/dnsmasq_ways_test.sh).
#
#   bash scripts/test_netboot.sh
#
# Takes build/qvtboot and build/qvtimage (or $QVTBOOT, $QVTIMAGE); the FreeDOS
# files as tools/freedos_diskette.sh finds them.
#
# Every boot starts FreeDOS: without its files (see tests/dos/freedos_dir.sh)
# the suite is skipped and says so (also into the file $QVT_SKIPPED names);
# with CI=true their absence fails the script.
set -euo pipefail
cd "$(dirname "$0")/.."

source tests/dos/freedos_or_skip.sh
if ! freedos_or_skip test_netboot.sh tests/netboot; then
  report_skip test_netboot.sh
  exit 0
fi

export QVTBOOT=${QVTBOOT:-$PWD/build/qvtboot}
export QVTIMAGE=${QVTIMAGE:-$PWD/build/qvtimage}
for f in "$QVTBOOT" "$QVTIMAGE"; do
  [ -x "$f" ] || { echo "test_netboot.sh: no $f: run scripts/build.sh first" >&2; exit 1; }
done
cmake -S . -B build-pxe --no-warn-unused-cli -DCMAKE_TOOLCHAIN_FILE=cmake/netboot.cmake >/dev/null
cmake --build build-pxe -j"$(nproc)"
export QVT_PXE=$PWD/build-pxe/qvtpxe.0
source scripts/dos_com.sh  # QVTBOOT.COM for the image captured on DOS

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
bash tests/dos/tools/build.sh "$tmp/tools"
as --32 --fatal-warnings -o "$tmp/memmap.o" tests/netboot/memmap.s
ld -m elf_i386 --oformat binary -Ttext 0x100 -e _start -o "$tmp/tools/MEMMAP.COM" "$tmp/memmap.o"
as --32 --fatal-warnings -I tests/netboot/probes -o "$tmp/pxeprobe.o" tests/netboot/pxeprobe.s
ld -m elf_i386 --oformat binary -Ttext 0x7C00 -e _start -o "$tmp/tools/pxeprobe.0" "$tmp/pxeprobe.o"
as --32 --fatal-warnings -I tests/netboot/probes -o "$tmp/a20off.o" tests/netboot/a20off.s
ld -m elf_i386 --oformat binary -Ttext 0x7C00 -e _start -o "$tmp/tools/a20off.0" "$tmp/a20off.o"
export QVT_NETBOOT_TOOLS=$tmp/tools

failed=()
python3 tests/netboot/boot_test.py --pxe "$QVT_PXE" --pxe-packets "$PWD/build-pxe/qvtpxe-packets.0" \
  --pxe-tftp "$PWD/build-pxe/qvtpxe-tftp.0" --qvtboot "$QVTBOOT" --qvtimage "$QVTIMAGE" \
  --pxe-e801 "$PWD/build-pxe/qvtpxe-e801.0" --pxe-88 "$PWD/build-pxe/qvtpxe-88.0" \
  --tools "$tmp/tools" || failed+=(tests/netboot/boot_test.py)
python3 tests/netboot/diskette_drive_test.py --pxe "$QVT_PXE" --qvtboot "$QVTBOOT" --qvtimage "$QVTIMAGE" \
  --tools "$tmp/tools" || failed+=(tests/netboot/diskette_drive_test.py)
python3 tests/netboot/http_test.py --pxe "$QVT_PXE" --qvtboot "$QVTBOOT" --tools "$tmp/tools" \
  || failed+=(tests/netboot/http_test.py)
python3 tests/netboot/bochs_test.py --pxe "$QVT_PXE" --qvtboot "$QVTBOOT" --qvtimage "$QVTIMAGE" --tools "$tmp/tools" \
  || failed+=(tests/netboot/bochs_test.py)
bash tests/netboot/dnsmasq_test.sh || failed+=(tests/netboot/dnsmasq_test.sh)
bash tests/netboot/readme_lab_test.sh || failed+=(tests/netboot/readme_lab_test.sh)
bash tests/netboot/nginx_test.sh || failed+=(tests/netboot/nginx_test.sh)
bash tests/netboot/dnsmasq_ways_test.sh || failed+=(tests/netboot/dnsmasq_ways_test.sh)
QVT_PXE_PACKETS=$PWD/build-pxe/qvtpxe-packets.0 bash tests/netboot/servers_test.sh || failed+=(tests/netboot/servers_test.sh)
if [ ${#failed[@]} -gt 0 ]; then
  echo "test_netboot.sh: FAILED: ${failed[*]}" >&2
  exit 1
fi
