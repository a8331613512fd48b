# shellcheck shell=bash
# A lab in network namespaces, for the shell tests and the benchmark that
# serve PCs with the shipped configurations. Sourced; needs root.
#
#   lab_needs_root WHAT      a SKIP line for WHAT and exit 0 unless root
#   lab_network NS TAPS      the namespace NS: a bridge qvtbr0 with 10.213.0.1/24 and
#                            fd00:213::1/64 (the IPv6 router advertisement spares iPXE its
#                            wait), taps qvttap0..TAPS-1 in it
#   lab_server NS WORK CMD.. CMD in NS, in the background, with /srv/tftp, /run,
#                            /var/lib/misc and /var/log bound to WORK/srv/tftp, WORK/run,
#                            WORK/leases and WORK/log (the shipped files name the
#                            system's), and WORK/examples/* where the package installs
#                            its examples; started through exec all the way, so that $!
#                            is CMD itself
#   lab_bound NS WORK CMD..  the same in the foreground, its status the function's; NS ""
#                            for the namespace of the caller
#   lab_pc NS TAP MAC MIB SECONDS OUT
#                            a diskless QEMU PC of MIB MiB on qvttapTAP with the MAC,
#                            booting from its network ROM, in the background; its
#                            serial port in OUT.serial, QEMU's own lines in OUT.log,
#                            ended by isa-debug-exit (LAB_QUIT_STATUS after QUIT 5,
#                            LAB_GAVE_UP when the ROM found nothing to boot) or after
#                            SECONDS; $! is the PC, its status through wait
#   lab_expect WHAT PID OUT STATUS TEXT..
#                            the PC PID (of lab_pc, serial port OUT.serial) ended with
#                            STATUS and every TEXT is on its serial port; otherwise a
#                            FAIL line for WHAT, the serial port, and status 1
#   lab_clients NS CLIENTS   the namespace CLIENTS, on NS's bridge by a veth as 10.213.0.2,
#                            where every address of 10.214.0.0/16 is local (any can be
#                            bound: a simulated PC each) and routed to from NS

# shellcheck disable=SC2034  # for the scripts that source this file
LAB_QUIT_STATUS=11
# shellcheck disable=SC2034
LAB_GAVE_UP=0

lab_needs_root() {
  [ "$(id -u)" = 0 ] && return 0
  echo "SKIP $1: not root (network namespaces and tap devices need it)"
  exit 0
}

lab_network() {
  local ns=$1 taps=$2 i
  ip netns add "$ns"
  ip netns exec "$ns" ip link set lo up
  ip netns exec "$ns" ip link add qvtbr0 type bridge
  ip netns exec "$ns" ip addr add 10.213.0.1/24 dev qvtbr0
  ip netns exec "$ns" ip -6 addr add fd00:213::1/64 dev qvtbr0 nodad
  ip netns exec "$ns" ip link set qvtbr0 up
  for i in $(seq 0 $((taps - 1))); do
    ip netns exec "$ns" ip tuntap add dev "qvttap$i" mode tap
    ip netns exec "$ns" ip link set "qvttap$i" master qvtbr0
    ip netns exec "$ns" ip link set "qvttap$i" up
  done
}

# The mounts, in a mount namespace of CMD's own: the machine keeps nothing.
# shellcheck disable=SC2016  # expanded by the bash that runs it
lab_mounts='
  set -e
  work=$1
  shift
  mount --make-rprivate /
  mount -t tmpfs tmpfs /srv
  mkdir /srv/tftp
  mount --bind "$work/srv/tftp" /srv/tftp
  if [ -d "$work/examples" ]; then
    mount -t tmpfs tmpfs /usr/share/doc
    mkdir -p /usr/share/doc/qvtboot/examples
    cp "$work"/examples/* /usr/share/doc/qvtboot/examples/
  fi
  mount --bind "$work/run" /run
  mount --bind "$work/leases" /var/lib/misc
  mount --bind "$work/log" /var/log
  exec "$@"'

lab_server() {
  local ns=$1 work=$2
  shift 2
  mkdir -p "$work/srv/tftp" "$work/run" "$work/leases" "$work/log"
  ip netns exec "$ns" unshare --mount bash -c "$lab_mounts" server "$work" "$@" &
}

lab_bound() {
  local ns=$1 work=$2
  shift 2
  mkdir -p "$work/srv/tftp" "$work/run" "$work/leases" "$work/log"
  if [ -n "$ns" ]; then set -- ip netns exec "$ns" unshare --mount bash -c "$lab_mounts" lab "$work" "$@"
  else set -- unshare --mount bash -c "$lab_mounts" lab "$work" "$@"; fi
  "$@"
}

lab_expect() {
  local what=$1 pid=$2 out=$3 want=$4 status=0 text
  shift 4
  wait "$pid" || status=$?
  for text in "$@"; do
    grep -qF -- "$text" "$out.serial" || status="$status, no '$text'"
  done
  [ "$status" != "$want" ] || return 0
  echo "FAIL $what: ended with $status, not $want; serial port:" >&2
  cat "$out.serial" >&2 || true
  return 1
}

lab_clients() {
  local ns=$1 clients=$2
  ip netns add "$clients"
  ip netns exec "$ns" ip link add qvtsim0 type veth peer name qvtsim1 netns "$clients"
  ip netns exec "$ns" ip link set qvtsim0 master qvtbr0
  ip netns exec "$ns" ip link set qvtsim0 up
  ip netns exec "$ns" ip route add 10.214.0.0/16 via 10.213.0.2
  ip netns exec "$clients" ip link set lo up
  ip netns exec "$clients" ip addr add 10.213.0.2/24 dev qvtsim1
  ip netns exec "$clients" ip link set qvtsim1 up
  ip netns exec "$clients" ip route add local 10.214.0.0/16 dev lo
}

lab_pc() {
  ip netns exec "$1" timeout "$5" qemu-system-i386 -M pc -m "$4" -display none -no-reboot \
    -boot order=n,reboot-timeout=0 -netdev "tap,id=n0,ifname=qvttap$2,script=no,downscript=no" \
    -device "e1000,netdev=n0,mac=$3" -device isa-debug-exit,iobase=0xf4,iosize=0x04 \
    -serial "file:$6.serial" -parallel none >"$6.log" 2>&1 &
}
