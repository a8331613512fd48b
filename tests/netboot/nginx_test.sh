#!/usr/bin/env bash
# A lab served over HTTP as the README shows: dnsmasq with
# packaging/examples/dnsmasq.conf and dnsmasq-http.conf, nginx with
# packaging/examples/nginx.conf, all three as shipped (the files where the
# package installs them, /srv/tftp, /run and /var/log bound in a mount
# namespace of their own), in a network namespace of their own:
#
#   1. an iPXE PC loads http://10.213.0.1/dos/qvtpxe.0, which fetches the
#      dos/BOOT.QVT beside it over HTTP (not the decoy at the root, and not
#      over TFTP) and boots it;
#   2. a PC whose option 224 names an HTTP server that refuses connections
#      is refused with its message and goes back to the ROM;
#   3. a ROM that is not iPXE (no QEMU ROM here is other than iPXE: its DHCP
#      discover and TFTP read simulated, tests/netboot/dhcp_offer.py and
#      bench/netboot_fetch.py) is offered dos/qvtpxe.0 from 10.213.0.1 and
#      reads it whole over TFTP; the same discover with iPXE's user class
#      is offered the HTTP URI.
#
#   bash tests/netboot/nginx_test.sh
#
# Needs root (namespaces, taps) and nginx (Debian nginx-light); prints a SKIP
# line and ends with 0 without them, or without the FreeDOS files outside CI.
# Takes build/qvtboot and build-pxe/qvtpxe.0 (or $QVTBOOT, $QVT_PXE) and the
# DOS test helpers in $QVT_NETBOOT_TOOLS. Everything it starts is removed at
# the end, also on failure; the work directory too unless QVT_KEEP=1.
set -euo pipefail

root=$(cd "$(dirname "$0")/../.." && pwd)
source "$root/tests/netboot/lab.sh"
qvtboot=${QVTBOOT:-$root/build/qvtboot}
pxe=${QVT_PXE:-$root/build-pxe/qvtpxe.0}
tools=${QVT_NETBOOT_TOOLS:?the DOS test helpers (scripts/test_netboot.sh builds them)}
boot_seconds=120

fail() { echo "FAIL nginx: $*" >&2; exit 1; }
lab_needs_root "nginx lab"
if ! command -v nginx >/dev/null; then
  [ -z "${CI:-}" ] || fail "nginx is not installed (scripts/setup_tests.sh)"
  echo "SKIP nginx lab: no nginx (Debian package nginx-light)"
  exit 0
fi
work=$(mktemp -d "${TMPDIR:-/tmp}/qvt-nginx.XXXXXX")
chmod 755 "$work"
ns=qvtweb$$
clients=qvtwebc$$
pids=()
cleanup() {
  local pid
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null || true; done
  ip netns del "$clients" 2>/dev/null || true
  ip netns del "$ns" 2>/dev/null || true
  if [ "${QVT_KEEP:-}" = 1 ]; then echo "nginx: work directory $work"; else rm -rf "$work"; fi
}
trap cleanup EXIT
export MTOOLS_SKIP_CHECK=1

printf 'REM\n' >"$work/probe.bat"
if ! bash "$root/tools/freedos_diskette.sh" "$work/probe.img" "$work/probe.bat" 2>/dev/null; then
  [ -z "${CI:-}" ] || fail "no FreeDOS files (see tools/freedos_diskette.sh)"
  echo "SKIP nginx lab: no FreeDOS files (\$QVT_FREEDOS_DIR, ../shared/dos/freedos)"
  exit 0
fi
[ -f "$qvtboot" ] && [ -f "$pxe" ] || fail "missing $qvtboot or $pxe (build them first)"

# The tree both servers serve: the program and its image in dos/, a decoy
# image at the root.
image() {  # image PATH MARKER
  printf '%s\n' "ECHO $2>COM1" 'QUIT 5' >"$work/$2.bat"
  bash "$root/tools/freedos_diskette.sh" "$work/$2.img" "$work/$2.bat" "$tools/QUIT.COM"
  QVTBOOT_DRIVE_A="$work/$2.img" "$qvtboot" A: "$work/IMAGE.QVT" /B >/dev/null || fail "qvtboot could not capture $2"
  mv "$work/IMAGE.QVT" "$1"  # qvtboot names images in capitals
}
mkdir -p "$work/srv/tftp/dos" "$work/examples" "$work/run" "$work/log"
image "$work/srv/tftp/dos/BOOT.QVT" qvt-ran-beside
image "$work/srv/tftp/BOOT.QVT" qvt-ran-root
cp "$pxe" "$work/srv/tftp/dos/qvtpxe.0"
chmod -R a+rX "$work/srv"
cp "$root"/packaging/examples/{dnsmasq.conf,dnsmasq-http.conf,nginx.conf} "$work/examples/"

lab_network "$ns" 2
lab_clients "$ns" "$clients"
in_ns() { ip netns exec "$ns" "$@"; }
lab() {  # lab COMMAND...: a server with the files where the package and the README put them
  lab_server "$ns" "$work" "$@"
  pids+=($!)
}
examples=/usr/share/doc/qvtboot/examples
lab nginx -c "$examples/nginx.conf"
# The second PC's option 224 names a port where nothing listens.
lab dnsmasq --conf-file="$examples/dnsmasq.conf" --conf-file="$examples/dnsmasq-http.conf" \
  --interface=qvtbr0 --enable-tftp --tftp-root=/srv/tftp --dhcp-host=52:54:00:21:33:01,set:refused \
  --dhcp-option-force=tag:refused,224,http://10.213.0.1:8080/BOOT.QVT
for i in $(seq 50); do
  grep -q "DHCP, " "$work/log/qvtboot-dnsmasq.log" 2>/dev/null && [ -e "$work/run/qvtboot-nginx.pid" ] && break
  sleep 0.1
done

pc=()
for i in 0 1; do
  lab_pc "$ns" "$i" "52:54:00:21:33:0$i" 32 "$boot_seconds" "$work/pc$i"
  pc[i]=$!
done
failed=0
expect() {  # expect NUMBER STATUS TEXT...: the PC ended with STATUS, every TEXT on its serial port
  local number=$1
  shift
  lab_expect "nginx: PC $number" "${pc[number]}" "$work/pc$number" "$@" || failed=1
}
expect 0 "$LAB_QUIT_STATUS" qvt-ran-beside "qvtpxe 1.00: BOOT.QVT, $(stat -c %s "$work/srv/tftp/dos/BOOT.QVT" |
  sed ':a;s/\B[0-9]\{3\}\>/,&/;ta') bytes through iPXE"
expect 1 "$LAB_GAVE_UP" "http://10.213.0.1:8080/BOOT.QVT: cannot open it: the connection was reset (refused" \
  "nothing booted; back to the network ROM"
grep -q '"GET /dos/qvtpxe.0 HTTP/1.1" 200' "$work/log/qvtboot-nginx-access.log" ||
  { failed=1; echo "FAIL nginx: nginx served no dos/qvtpxe.0" >&2; }
grep -q '"GET /dos/BOOT.QVT HTTP/1.1" 200' "$work/log/qvtboot-nginx-access.log" ||
  { failed=1; echo "FAIL nginx: nginx served no dos/BOOT.QVT" >&2; }
! grep -q "BOOT.QVT" "$work/log/qvtboot-dnsmasq.log" ||
  { failed=1; echo "FAIL nginx: BOOT.QVT went over TFTP too" >&2; }
# 3. The other ROMs' line, and iPXE's, as the server answers them.
offer() {  # offer MAC [USER_CLASS]: the boot file and server offered
  ip netns exec "$clients" python3 "$root/tests/netboot/dhcp_offer.py" qvtsim1 "$@" || true
}
got=$(offer 52:54:00:21:33:10)
[ "$got" = "dos/qvtpxe.0 10.213.0.1" ] ||
  { failed=1; echo "FAIL nginx: a ROM that is not iPXE was offered '$got', not dos/qvtpxe.0 from 10.213.0.1" >&2; }
got=$(offer 52:54:00:21:33:11 iPXE)
[ "${got%% *}" = "http://10.213.0.1/dos/qvtpxe.0" ] ||
  { failed=1; echo "FAIL nginx: iPXE's discover was offered '$got', not http://10.213.0.1/dos/qvtpxe.0" >&2; }
read -r fetched _ < <(ip netns exec "$clients" python3 "$root/bench/netboot_fetch.py" tftp 10.213.0.1 /dos/qvtpxe.0 \
  "$(stat -c %s "$pxe")" 1 10.214.0.1 30)
[ "$fetched" = 1 ] || { failed=1; echo "FAIL nginx: dos/qvtpxe.0 did not come whole over TFTP" >&2; }
if [ "$failed" != 0 ]; then
  echo "--- nginx's log"; cat "$work/log/qvtboot-nginx-access.log" "$work/log/qvtboot-nginx-error.log" 2>/dev/null || true
  fail "not every PC booted or was refused as it should (QVT_KEEP=1 keeps $work)"
fi
echo "nginx: an iPXE PC booted the image beside qvtpxe.0 over HTTP, one refused by a closed port went back to its ROM; other ROMs are offered dos/qvtpxe.0 over TFTP"
