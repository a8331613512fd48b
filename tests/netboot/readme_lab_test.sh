#!/usr/bin/env bash
# The README's lab on one machine, run as a user pastes it: the block from
# "ip netns add qvtlab" to "ip netns del qvtlab" is taken out of README.md
# and run unchanged by bash, as root, with the shipped dnsmasq.conf where the
# package installs it and /srv/tftp/dos/ holding qvtpxe.0 and a BOOT.QVT.
#
#   bash tests/netboot/readme_lab_test.sh
#
# What the user would see, the PC's window, is the one thing replaced: the
# qemu-system-i386 the block starts is found first in a directory of this
# test's, which runs the real one with no display, the serial port into a
# file and a time limit. The image is a diskette whose boot sector reads its
# one file back through the boot program's INT 13h drive 00h and writes it to
# the serial port (tests/package/marker_boot.s). Everything the block touches
# outside its namespace (/srv, /usr/share/doc, /run, /var/lib/misc, /var/log)
# is a directory of this test's or an empty tmpfs, mounted over the real one
# in a mount namespace of its own (tests/netboot/lab.sh), so the machine keeps
# nothing.
#
# Takes build/qvtboot and build-pxe/qvtpxe.0 (or $QVTBOOT, $QVT_PXE). Needs
# root; prints a SKIP line and ends with 0 when not root. Exit status 0 when
# the PC booted the image, 1 otherwise.
set -euo pipefail

root=$(cd "$(dirname "$0")/../.." && pwd)
source "$root/tests/netboot/lab.sh"
qvtboot=${QVTBOOT:-$root/build/qvtboot}
pxe=${QVT_PXE:-$root/build-pxe/qvtpxe.0}
qemu_seconds=${QVT_QEMU_SECONDS:-60}

fail() { echo "FAIL readme lab: $*" >&2; exit 1; }
lab_needs_root "readme lab"
for f in "$qvtboot" "$pxe"; do
  [ -f "$f" ] || fail "missing $f (build it first)"
done

work=$(mktemp -d "${TMPDIR:-/tmp}/qvt-readme-lab.XXXXXX")
chmod 755 "$work"  # dnsmasq serves as the user nobody
trap 'ip netns del qvtlab 2>/dev/null || true; rm -rf "$work"' EXIT

# The README's block, as it stands: indented four spaces, from its first line
# to its last.
awk '/^    ip netns add qvtlab$/ { on = 1 } on { print substr($0, 5) } /^    kill %1; ip netns del qvtlab$/ { exit }' \
  "$root/README.md" >"$work/block.sh"
grep -q '^kill %1; ip netns del qvtlab$' "$work/block.sh" || fail "README.md holds no lab block from 'ip netns add qvtlab' to 'ip netns del qvtlab'"

# The diskette, captured as the README says, into the TFTP root.
mkdir -p "$work/srv/tftp/dos" "$work/examples" "$work/bin"
marker="qvt-readme-lab-$$-$RANDOM"
QVT_ROOT=$root python3 - "$work" "$marker" <<'EOF'
import os, sys
sys.path.insert(0, os.path.join(os.environ["QVT_ROOT"], "tests", "package"))
import installed_boot
work, marker = sys.argv[1:3]
os.rename(installed_boot.marker_diskette(work, marker), os.path.join(work, "floppy.img"))
EOF
QVTBOOT_DRIVE_A="$work/floppy.img" "$qvtboot" A: "$work/srv/tftp/dos/BOOT.QVT" /B
cp "$pxe" "$work/srv/tftp/dos/qvtpxe.0"
chmod -R a+rX "$work/srv"
cp "$root/packaging/examples/dnsmasq.conf" "$work/examples/dnsmasq.conf"

# The PC without its window: the real QEMU, its serial port in a file, ended
# by the booted sector (isa-debug-exit) or by the time limit.
real_qemu=$(command -v qemu-system-i386) || fail "qemu-system-i386 is not installed (scripts/setup_tests.sh)"
cat >"$work/bin/qemu-system-i386" <<EOF
#!/bin/sh
exec timeout $qemu_seconds "$real_qemu" "\$@" -display none -serial file:$work/serial.txt -no-reboot \
  -device isa-debug-exit,iobase=0xf4,iosize=0x04
EOF
chmod 755 "$work/bin/qemu-system-i386"

# The block in this namespace, as a user runs it, with the test's
# directories bound over the system's (tests/netboot/lab.sh).
status=0
PATH="$work/bin:$PATH" lab_bound "" "$work" bash "$work/block.sh" >"$work/block.log" 2>&1 || status=$?

grep -q "$marker" "$work/serial.txt" 2>/dev/null || {
  echo "--- the block's output"; cat "$work/block.log"
  echo "--- the serial port"; cat "$work/serial.txt" 2>/dev/null || true
  echo "--- dnsmasq's log"; cat "$work/log/qvtboot-dnsmasq.log" 2>/dev/null || true
  fail "the PC did not boot the image (the block ended with status $status)"
}
grep -q "sent .*/dos/BOOT.QVT" "$work/log/qvtboot-dnsmasq.log" || fail "dnsmasq's log names no BOOT.QVT sent"
echo "readme lab: the README's commands served the captured image to a diskless PC, which booted it"
