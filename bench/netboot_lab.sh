#!/usr/bin/env bash
# A lab's morning as a figure: N diskless PCs switched on at the same moment
# boot from one dnsmasq with the configuration the package ships (no address fixed
# per PC), against one PC alone. Each time runs from QEMU's start to the
# AUTOEXEC.BAT's first line on the PC's serial port; the figure for N is the
# last PC's, and how many booted at all.
#
#   sudo bash bench/netboot_lab.sh [N]      # default 32
#   sudo QVT_DNSMASQ_CONF=FILE bash bench/netboot_lab.sh [N]   # with another dnsmasq configuration
#
# Needs root (a network namespace, taps). Takes build/qvtboot and
# build-pxe/qvtpxe.0 (or $QVTBOOT, $QVT_PXE). Everything it starts is removed
# at the end, also on failure.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
n=${1:-32}
[ "$n" -lt 50 ] || { echo "netboot_lab.sh: the shipped configuration leases 50 addresses: N must be below 50" >&2; exit 1; }
qvtboot=${QVTBOOT:-$root/build/qvtboot}
pxe=${QVT_PXE:-$root/build-pxe/qvtpxe.0}
# Another configuration to weigh against the shipped one (one without no-ping, say).
conf=${QVT_DNSMASQ_CONF:-$root/packaging/examples/dnsmasq.conf}
boot_seconds=60
[ "$(id -u)" = 0 ] || { echo "netboot_lab.sh: needs root (a network namespace and taps)" >&2; exit 1; }

work=$(mktemp -d "${TMPDIR:-/tmp}/qvt-lab.XXXXXX")
chmod 755 "$work"  # dnsmasq serves as the user nobody
ns=qvtlab$$
pids=()
cleanup() {
  local pid
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null || true; done
  ip netns del "$ns" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
export MTOOLS_SKIP_CHECK=1

tools=$work/tools
bash "$root/tests/dos/tools/build.sh" "$tools" >/dev/null
printf '%s\n' 'ECHO qvt-ran>COM1' 'QUIT 5' >"$work/a.bat"
bash "$root/tools/freedos_diskette.sh" "$work/a.img" "$work/a.bat" "$tools/QUIT.COM"
mkdir -p "$work/tftp/dos"
QVTBOOT_DRIVE_A="$work/a.img" "$qvtboot" A: "$work/tftp/dos/BOOT.QVT" /B >/dev/null
cp "$pxe" "$work/tftp/dos/qvtpxe.0"

ip netns add "$ns"
in_ns() { ip netns exec "$ns" "$@"; }
in_ns ip link set lo up
in_ns ip link add qvtbr0 type bridge
in_ns ip addr add 10.213.0.1/24 dev qvtbr0
in_ns ip -6 addr add fd00:213::1/64 dev qvtbr0 nodad
in_ns ip link set qvtbr0 up
for i in $(seq 0 "$n"); do
  in_ns ip tuntap add dev "qvttap$i" mode tap
  in_ns ip link set "qvttap$i" master qvtbr0
  in_ns ip link set "qvttap$i" up
done

# The shipped configuration (packaging/examples/dnsmasq.conf), on the
# bridge. It names the system's own directories for its pid, lease
# and log files: in a mount namespace of the server's own, the work
# directory's are bound over them. Started through exec all the way: $! is
# the server itself.
mkdir -p "$work/run" "$work/leases" "$work/log"
ip netns exec "$ns" unshare --mount bash -c 'mount --bind "$1/run" /run && mount --bind "$1/leases" /var/lib/misc &&
  mount --bind "$1/log" /var/log && shift && exec dnsmasq "$@"' server "$work" \
  --conf-file="$conf" --interface=qvtbr0 --enable-tftp --tftp-root="$work/tftp" &
pids+=($!)
sleep 1

# boot FIRST COUNT: PCs FIRST.. at once; prints how many booted and the
# seconds of the last one.
boot() {
  local first=$1 count=$2 i start
  local started=()
  start=$EPOCHREALTIME
  for i in $(seq "$first" $((first + count - 1))); do
    in_ns timeout "$boot_seconds" qemu-system-i386 -M pc -m 32 -display none -no-reboot \
      -boot order=n,reboot-timeout=0 -netdev "tap,id=n0,ifname=qvttap$i,script=no,downscript=no" \
      -device "e1000,netdev=n0,mac=$(printf '52:54:00:21:32:%02x' "$i")" \
      -device isa-debug-exit,iobase=0xf4,iosize=0x04 -serial "file:$work/pc$i.serial" -parallel none \
      >/dev/null 2>&1 &
    started+=($!)
  done
  local booted=0 last=0 left=("${started[@]}")
  while [ ${#left[@]} -gt 0 ]; do
    local still=()
    for i in $(seq "$first" $((first + count - 1))); do
      if [ ! -e "$work/pc$i.done" ] && grep -q qvt-ran "$work/pc$i.serial" 2>/dev/null; then
        touch "$work/pc$i.done"
        booted=$((booted + 1))
        last=$(awk -v a="$start" -v b="$EPOCHREALTIME" 'BEGIN { printf "%.1f", b - a }')
      fi
    done
    for i in "${left[@]}"; do kill -0 "$i" 2>/dev/null && still+=("$i"); done
    left=("${still[@]}")
    sleep 0.05
  done
  for i in "${started[@]}"; do wait "$i" 2>/dev/null || true; done
  echo "$booted $last"
}

read -r one_booted one_seconds < <(boot 0 1)
read -r many_booted many_seconds < <(boot 1 "$n")
printf '%-28s %8s %10s\n' "PCs switched on at once" booted "last (s)"
printf '%-28s %8s %10s\n' 1 "$one_booted" "$one_seconds"
printf '%-28s %8s %10s\n' "$n" "$many_booted" "$many_seconds"
