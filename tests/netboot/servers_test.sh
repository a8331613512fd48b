#!/usr/bin/env bash
# Boot servers unlike dnsmasq alone, each in a network namespace of its own
# (a bridge with the servers' addresses, one tap per PC, no address outside):
#
#   1. tftpd-hpa that tells no file size (--refuse tsize), and one that also
#      takes no packet size (--refuse blksize): qvtpxe.0 boots dos/BOOT.QVT;
#      on a PC of 4 MiB an image larger than its memory is refused with its
#      message; the build that reads by TFTP packets only boots from a
#      server that takes no packet size; dnsmasq gives the addresses only;
#   2. proxy DHCP: a DHCP server that gives addresses only (dnsmasq, as a
#      router would) and beside it dnsmasq as a proxy that names the boot
#      server (its own address) and the boot file, as the README shows: the
#      PC boots dos/BOOT.QVT from the proxy, and a second PC, given option
#      224 by the DHCP server, boots dos/OTHER.QVT from the proxy.
#
#   bash tests/netboot/servers_test.sh
#
# Needs root (namespaces, taps) and in.tftpd (Debian tftpd-hpa); prints a
# SKIP line and ends with 0 without them, or without the FreeDOS files (the
# last two noted in $QVT_SKIPPED too). Takes build/qvtboot, build-pxe/qvtpxe.0 and
# build-pxe/qvtpxe-packets.0 (or $QVTBOOT, $QVT_PXE, $QVT_PXE_PACKETS) and the
# DOS test helpers in $QVT_NETBOOT_TOOLS. Everything it starts is removed at
# the end, also on failure; the work directory too unless QVT_KEEP=1.
set -euo pipefail

root=$(cd "$(dirname "$0")/../.." && pwd)
source "$root/tests/netboot/lab.sh"
qvtboot=${QVTBOOT:-$root/build/qvtboot}
pxe=${QVT_PXE:-$root/build-pxe/qvtpxe.0}
pxe_packets=${QVT_PXE_PACKETS:-$root/build-pxe/qvtpxe-packets.0}
tools=${QVT_NETBOOT_TOOLS:?the DOS test helpers (scripts/test_netboot.sh builds them)}
boot_seconds=120

fail() { echo "FAIL servers: $*" >&2; exit 1; }
lab_needs_root "boot servers"
if ! command -v in.tftpd >/dev/null; then
  echo "SKIP boot servers: no in.tftpd (Debian package tftpd-hpa)" | tee -a "${QVT_SKIPPED:-/dev/null}"
  exit 0
fi
probe=$(mktemp -d)
printf 'REM\n' >"$probe/a.bat"
if ! bash "$root/tools/freedos_diskette.sh" "$probe/p.img" "$probe/a.bat" 2>/dev/null; then
  rm -rf "$probe"
  echo "SKIP boot servers: no FreeDOS files (\$QVT_FREEDOS_DIR, ../shared/dos/freedos)" | tee -a "${QVT_SKIPPED:-/dev/null}"
  exit 0
fi
rm -rf "$probe"
for f in "$qvtboot" "$pxe" "$pxe_packets"; do
  [ -f "$f" ] || fail "missing $f (build it first)"
done

work=$(mktemp -d "${TMPDIR:-/tmp}/qvt-servers.XXXXXX")
chmod 755 "$work"  # dnsmasq serves as the user nobody
namespaces=()
pids=()
cleanup() {
  local pid ns
  for pid in "${pids[@]}"; do
    kill "$pid" 2>/dev/null || true
  done
  for pid in "${pids[@]}"; do
    wait "$pid" 2>/dev/null || true
  done
  for ns in "${namespaces[@]}"; do
    ip netns del "$ns" 2>/dev/null || true
  done
  if [ "${QVT_KEEP:-}" = 1 ]; then
    echo "servers: work directory $work"
  else
    rm -rf "$work"
  fi
}
trap cleanup EXIT
export MTOOLS_SKIP_CHECK=1

# The images: one that says where it came from, per name.
image() {  # image NAME MARKER
  printf '%s\n' "ECHO $2>COM1" 'QUIT 5' >"$work/$1.bat"
  bash "$root/tools/freedos_diskette.sh" "$work/$1.img" "$work/$1.bat" "$tools/QUIT.COM"
  QVTBOOT_DRIVE_A="$work/$1.img" "$qvtboot" A: "$work/$1.QVT" /B >/dev/null || fail "qvtboot could not capture $1"
}
image BOOT qvt-ran-boot-qvt  # qvtboot names images in capitals
image OTHER qvt-ran-other-qvt
head -c $((4 * 1024 * 1024)) /dev/zero >"$work/LARGE.QVT"

# network NAME TAPS: the namespace $ns of tests/netboot/lab.sh, a bridge
# with the servers' addresses and taps qvttap0.. in it.
network() {
  ns=qvtsrv$$$1
  namespaces+=("$ns")
  lab_network "$ns" "$2"
}

# pc NS NUMBER MEMORY_MIB: a diskless PC on qvttapNUMBER, in the background;
# its serial port in $work/NS-NUMBER.serial, its status through wait.
pc() {
  lab_pc "$1" "$2" "$(printf '52:54:00:21:31:%02x' "$2")" "$3" "$boot_seconds" "$work/$1-$2"
  pids+=($!)
}

# expect NS NUMBER PID STATUS TEXT...: the PC ended with STATUS, and every
# TEXT is on its serial port.
failed=0
expect() {
  local ns=$1 number=$2 pid=$3
  shift 3
  lab_expect "servers: $ns PC $number" "$pid" "$work/$ns-$number" "$@" || failed=1
}

dhcp_only() {  # dhcp_only NS [ARGS...]: addresses only, no boot file, no TFTP
  local ns=$1
  shift
  ip netns exec "$ns" dnsmasq --keep-in-foreground --conf-file=/dev/null --no-resolv --no-hosts --port=0 --pid-file= \
    --interface=qvtbr0 --bind-interfaces --dhcp-range=10.213.0.50,10.213.0.99,255.255.255.0,1h --no-ping \
    --enable-ra --dhcp-range=fd00:213::,ra-only --dhcp-leasefile="$work/$ns.leases" \
    --log-facility="$work/$ns-dhcp.log" "$@" 2>"$work/$ns-dhcp.err" &
  pids+=($!)
  ready "$work/$ns-dhcp.log"
}

ready() {  # ready LOG: a server's first lines are out, so that no PC asks too early
  local i
  for i in $(seq 50); do
    ! grep -q "DHCP, " "$1" 2>/dev/null || return 0
    sleep 0.1
  done
  fail "no server started (see $1)"
}

# 1. tftpd-hpa without the size option, then without the packet size too.
# PCs 0 and 2 run qvtpxe.0, 1 and 3 the build that reads by packets; 0 and
# 1 fetch dos/BOOT.QVT, 2 and 3 (4 MiB) an image larger than their memory.
tftp_case() {  # tftp_case NAME PCS REFUSED...
  local name=$1 tftp=$work/$1-tftp pcs=$2
  shift 2
  network "$name" 4
  mkdir -p "$tftp/dos"
  cp "$pxe" "$tftp/dos/qvtpxe.0"
  cp "$pxe_packets" "$tftp/dos/packets.0"
  cp "$work/BOOT.QVT" "$tftp/dos/BOOT.QVT"
  cp "$work/LARGE.QVT" "$tftp/dos/LARGE.QVT"
  local refuse=()
  for option in "$@"; do refuse+=(--refuse "$option"); done
  # -L: in the foreground, so that its number is the server's.
  ip netns exec "$ns" in.tftpd -L -a 10.213.0.1:69 -s -u root "${refuse[@]}" "$tftp" &
  pids+=($!)
  # Every PC has a tag of its own, so that no boot file given without one
  # competes.
  dhcp_only "$ns" --dhcp-host=52:54:00:21:31:00,set:plain --dhcp-boot=tag:plain,dos/qvtpxe.0,,10.213.0.1 \
    --dhcp-host=52:54:00:21:31:01,set:packets --dhcp-boot=tag:packets,dos/packets.0,,10.213.0.1 \
    --dhcp-host=52:54:00:21:31:02,set:large --dhcp-boot=tag:large,dos/qvtpxe.0,,10.213.0.1 \
    --dhcp-option-force=tag:large,224,dos/LARGE.QVT \
    --dhcp-host=52:54:00:21:31:03,set:largepackets --dhcp-boot=tag:largepackets,dos/packets.0,,10.213.0.1 \
    --dhcp-option-force=tag:largepackets,224,dos/LARGE.QVT
  # qvtpxe.0 (PC 0) fetches through iPXE's file interface, the packets
  # build (PC 1) through the ROM's TFTP calls.
  local i pid=() told=("bytes through iPXE" "bytes from 10.213.0.1")
  [[ " $* " != *" tsize "* ]] || told=("BOOT.QVT through iPXE, size not given" "from 10.213.0.1, size not given")
  for i in $pcs; do
    pc "$ns" "$i" $((i < 2 ? 32 : 4))
    pid[i]=${pids[-1]}
  done
  for i in $pcs; do
    if [ "$i" -lt 2 ]; then
      expect "$ns" "$i" "${pid[i]}" "$LAB_QUIT_STATUS" qvt-ran-boot-qvt "${told[i]}"
    else
      expect "$ns" "$i" "${pid[i]}" "$LAB_GAVE_UP" "KiB above 1 MiB that can hold it" \
        "nothing booted; back to the network ROM"
    fi
  done
}
# iPXE's packet-by-packet open fails (0x06) on a server that gives no size:
# only its one-call read is tried, the packets build with the size given.
tftp_case notsize "0 2" tsize
tftp_case noblksize "0 2" tsize blksize
tftp_case withsize "1" blksize

# 2. Proxy DHCP: the router's DHCP beside a proxy at 10.213.0.2 on the same
# bridge, with the README's options.
network proxy 2
ip netns exec "$ns" ip link add qvtpx0 type veth peer name qvtpx1
ip netns exec "$ns" ip link set qvtpx1 master qvtbr0
ip netns exec "$ns" ip link set qvtpx1 up
ip netns exec "$ns" ip addr add 10.213.0.2/24 dev qvtpx0
ip netns exec "$ns" ip link set qvtpx0 up
mkdir -p "$work/proxy-tftp/dos"
cp "$pxe" "$work/proxy-tftp/dos/qvtpxe.0"
cp "$work/BOOT.QVT" "$work/proxy-tftp/dos/BOOT.QVT"
cp "$work/OTHER.QVT" "$work/proxy-tftp/dos/OTHER.QVT"
# dnsmasq as a proxy sends no option 224: the second PC's comes from the
# DHCP server, beside the proxy's boot server and file.
dhcp_only "$ns" --dhcp-host=52:54:00:21:31:01,set:other --dhcp-option-force=tag:other,224,dos/OTHER.QVT
ip netns exec "$ns" dnsmasq --keep-in-foreground --conf-file=/dev/null --no-resolv --no-hosts --port=0 --pid-file= \
  --interface=qvtpx0 --bind-interfaces --dhcp-range=10.213.0.0,proxy \
  --pxe-service=x86PC,"qvtboot",dos/qvtpxe --enable-tftp --tftp-root="$work/proxy-tftp" \
  --dhcp-leasefile="$work/proxy.leases" --log-dhcp --log-facility="$work/proxy.log" 2>"$work/proxy.err" &
pids+=($!)
ready "$work/proxy.log"
first=${#pids[@]}
pc "$ns" 0 32
pc "$ns" 1 32
expect "$ns" 0 "${pids[$first]}" "$LAB_QUIT_STATUS" qvt-ran-boot-qvt "bytes through iPXE" \
  "qvtpxe: BOOT.QVT: beside this program"
expect "$ns" 1 "${pids[$((first + 1))]}" "$LAB_QUIT_STATUS" qvt-ran-other-qvt "dos/OTHER.QVT: named by DHCP option 224" \
  "bytes through iPXE"

[ "$failed" = 0 ] || fail "not every PC booted as it should (QVT_KEEP=1 keeps $work)"
echo "servers: tftpd-hpa without tsize, and without blksize, and proxy DHCP: every PC booted or refused as it should"
