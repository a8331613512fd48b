#!/usr/bin/env bash
# The README's ways to start and stop dnsmasq, run as pasted (each command
# taken out of README.md, the card eth1 replaced by the test's bridge), in a
# network namespace with a bridge of the server's addresses and the tap of
# one diskless QEMU PC:
#
#   1. from a shell: the first screen's command, with `&`, ends on `kill %1`
#      and leaves no pid file;
#   2. the systemd unit's ExecStart ends on SIGTERM, as systemctl stop sends
#      it, and leaves nothing either; systemd-analyze finds no fault in it;
#   3. the proxy-DHCP recipe leaves neither a pid nor a lease file;
#   4. beside tftpd-hpa serving /srv/tftp: the first screen's command ends
#      with "Address already in use", as the README says, and the DHCP-only
#      command gives the PC its address and boot file, which it loads from
#      tftpd-hpa, and boots the image.
#
# Everything the servers touch outside the namespace (/srv, /usr/share/doc,
# /run, /var/lib/misc, /var/log) is a directory of this test's, bound over the
# real one in a mount namespace, so what a server leaves behind is seen there
# and the machine keeps nothing. The image is a diskette whose boot sector
# reads its one file back and writes it to the serial port
# (tests/package/marker_boot.s): no DOS needed.
#
#   bash tests/netboot/dnsmasq_ways_test.sh
#
# Takes build/qvtboot and build-pxe/qvtpxe.0 (or $QVTBOOT, $QVT_PXE). Needs
# root and in.tftpd; prints a SKIP line and ends with 0 without them (in CI a
# missing in.tftpd fails it).
set -euo pipefail

root=$(cd "$(dirname "$0")/../.." && pwd)
source "$root/tests/netboot/lab.sh"
qvtboot=${QVTBOOT:-$root/build/qvtboot}
pxe=${QVT_PXE:-$root/build-pxe/qvtpxe.0}
qemu_seconds=${QVT_QEMU_SECONDS:-60}

fail() { echo "FAIL dnsmasq ways: $*" >&2; exit 1; }
lab_needs_root "dnsmasq ways"
if ! command -v in.tftpd >/dev/null; then
  [ -z "${CI:-}" ] || fail "in.tftpd is not installed (scripts/setup_tests.sh)"
  echo "SKIP dnsmasq ways: no in.tftpd (Debian package tftpd-hpa)"
  exit 0
fi
for f in "$qvtboot" "$pxe"; do
  [ -f "$f" ] || fail "missing $f (build it first)"
done

work=$(mktemp -d "${TMPDIR:-/tmp}/qvt-dnsmasq-ways.XXXXXX")
chmod 755 "$work"  # dnsmasq serves as the user nobody
ns=qvtways$$
trap 'ip netns del "$ns" 2>/dev/null || true; rm -rf "$work"' EXIT

# The commands, as the README gives them.
readme=$root/README.md
shell_way=$(sed -n 's/^    \(dnsmasq --conf-file=[^ ]*dnsmasq.conf --interface=eth1 --enable-tftp --tftp-root=\/srv\/tftp &\)$/\1/p' "$readme" | head -1)
dhcp_only=$(sed -n 's/^      \(dnsmasq --conf-file=[^ ]*dnsmasq.conf --interface=eth1 &\)$/\1/p' "$readme" | head -1)
proxy=$(awk '/^    dnsmasq --keep-in-foreground --conf-file=\/dev\/null/ { on = 1 } on { line = substr($0, 5); sub(/ *\\$/, "", line); text = text " " line } on && !/\\$/ { print text; exit }' "$readme")
unit=$root/packaging/examples/qvtboot-dnsmasq@.service
unit_start=$(sed -n 's/^ExecStart=//p' "$unit")
[ -n "$shell_way" ] || fail "README.md gives no 'dnsmasq ... --interface=eth1 --enable-tftp --tftp-root=/srv/tftp &'"
[ -n "$dhcp_only" ] || fail "README.md gives no DHCP-only 'dnsmasq ... --interface=eth1 &'"
[[ $proxy == *"dhcp-range=10.213.0.0,proxy"*"&" ]] || fail "README.md gives no proxy-DHCP command ending in &: $proxy"
[ -n "$unit_start" ] || fail "$unit has no ExecStart"

# The unit as systemd reads it, for one card.
mkdir "$work/unit"
cp "$unit" "$work/unit/qvtboot-dnsmasq@qvtbr0.service"
systemd-analyze verify "$work/unit/qvtboot-dnsmasq@qvtbr0.service" >"$work/verify.log" 2>&1 ||
  { cat "$work/verify.log" >&2; fail "systemd-analyze finds faults in $unit"; }

# The served files, captured as the README says.
mkdir -p "$work/srv/tftp/dos" "$work/examples"
marker="qvt-dnsmasq-ways-$$-$RANDOM"
QVT_ROOT=$root python3 - "$work" "$marker" <<'PY'
import os, sys
sys.path.insert(0, os.path.join(os.environ["QVT_ROOT"], "tests", "package"))
import installed_boot
work, marker = sys.argv[1:3]
os.rename(installed_boot.marker_diskette(work, marker), os.path.join(work, "floppy.img"))
PY
QVTBOOT_DRIVE_A="$work/floppy.img" "$qvtboot" A: "$work/srv/tftp/dos/BOOT.QVT" /B
cp "$pxe" "$work/srv/tftp/dos/qvtpxe.0"
chmod -R a+rX "$work/srv"
cp "$root/packaging/examples/dnsmasq.conf" "$work/examples/dnsmasq.conf"

lab_network "$ns" 1

# The steps, in a shell of the namespace, with the test's directories bound
# over the system's (tests/netboot/lab.sh); each command runs with eth1
# replaced by the bridge.
cat >"$work/steps.sh" <<'STEPS'
set -u
work=$1 marker=$2 qemu_seconds=$3
shell_way=${4//eth1/qvtbr0} dhcp_only=${5//eth1/qvtbr0} proxy=${6//eth1/qvtbr0} unit_start=${7//%i/qvtbr0}
failed=0
bad() { echo "FAIL dnsmasq ways: $*" >&2; failed=1; }
set -m  # job control, as in the shell a user types into: %1 is the server

# up LOG TEXT: the server's log holds TEXT (it has bound its sockets).
up() {
  local i
  for i in $(seq 50); do
    grep -q "$2" "$1" 2>/dev/null && return 0
    sleep 0.1
  done
  return 1
}
# left WHAT: nothing of a stopped server in /run or /var/lib/misc, but its
# own lease file (mount's own table, run/mount, is this test's).
left() {
  local stayed
  stayed=$(cd "$work" && find run leases -mindepth 1 ! -name qvtboot-dnsmasq.leases ! -path 'run/mount*' | sort | tr '\n' ' ')
  [ -z "$stayed" ] || bad "$1 left $stayed behind"
}
# stops WHAT: `kill %1` ends the server at once, with status 0.
stops() {
  local status=0 i
  kill %1
  for i in $(seq 50); do
    jobs -r | grep -q . || break
    sleep 0.1
  done
  jobs -r | grep -q . && { bad "$1 still runs after kill %1"; kill -9 %1; }
  wait %1 2>/dev/null || status=$?
  [ "$status" = 0 ] || bad "$1 ended with status $status after kill %1"
}

# 1. From a shell. Each server starts with a log of its own.
: >/var/log/qvtboot-dnsmasq.log
eval "$shell_way" 2>"$work/shell.err"
up /var/log/qvtboot-dnsmasq.log "TFTP root is" || bad "the shell way did not start"
stops "the shell way"
left "the shell way"
grep -q "exiting on receipt of SIGTERM" /var/log/qvtboot-dnsmasq.log || bad "the shell way did not say it ended"

# 2. The unit's command, stopped as systemctl stop stops it.
: >/var/log/qvtboot-dnsmasq.log
eval "$unit_start &" 2>"$work/unit.err"
up /var/log/qvtboot-dnsmasq.log "TFTP root is" || bad "the unit's command did not start: $(cat "$work/unit.err")"
stops "the unit's command"
left "the unit's command"

# 3. Proxy DHCP: it logs to syslog, which the namespace lacks; it is up once
# it holds the DHCP port.
eval "$proxy" 2>"$work/proxy.err"
for i in $(seq 50); do ss -uln | grep -q ':67 ' && break; sleep 0.1; done
ss -uln | grep -q ':67 ' || bad "the proxy did not start"
stops "the proxy"
left "the proxy"

# 4. Beside tftpd-hpa, as Debian starts it: a daemon on every address, port 69.
in.tftpd -l -a :69 -s -u root -P "$work/tftpd.pid" /srv/tftp
for i in $(seq 50); do ss -uln | grep -q ':69 ' && break; sleep 0.1; done
status=0
eval "${shell_way% &}" 2>"$work/taken.err" || status=$?
grep -q "Address already in use" "$work/taken.err" ||
  bad "beside tftpd-hpa the shell way did not end with 'Address already in use' (status $status): $(cat "$work/taken.err")"
: >/var/log/qvtboot-dnsmasq.log
eval "$dhcp_only" 2>"$work/dhcp.err"
up /var/log/qvtboot-dnsmasq.log "DHCP, sockets bound" || bad "the DHCP-only way did not start"
timeout "$qemu_seconds" qemu-system-i386 -M pc -m 32 -boot n -display none -no-reboot \
  -netdev tap,id=n0,ifname=qvttap0,script=no,downscript=no -device e1000,netdev=n0 \
  -serial file:"$work/serial.txt" -device isa-debug-exit,iobase=0xf4,iosize=0x04 || true
grep -q "$marker" "$work/serial.txt" 2>/dev/null ||
  bad "the PC did not boot the image that tftpd-hpa served (serial port: $(cat "$work/serial.txt" 2>/dev/null))"
grep -q "sent .*dos/BOOT.QVT" /var/log/qvtboot-dnsmasq.log && bad "dnsmasq served files in the DHCP-only way"
stops "the DHCP-only way"
kill "$(cat "$work/tftpd.pid")"
rm "$work/tftpd.pid"
left "the DHCP-only way"
exit "$failed"
STEPS
status=0
lab_bound "$ns" "$work" bash "$work/steps.sh" "$work" "$marker" "$qemu_seconds" \
  "$shell_way" "$dhcp_only" "$proxy" "$unit_start" >"$work/steps.log" 2>&1 || status=$?
if [ "$status" != 0 ]; then
  cat "$work/steps.log" >&2
  echo "--- dnsmasq's log" >&2
  cat "$work/log/qvtboot-dnsmasq.log" >&2 2>/dev/null || true
  fail "see above"
fi
echo "dnsmasq ways: the shell way, the unit and the proxy stop and leave nothing; beside tftpd-hpa the DHCP-only way boots the PC"
