#!/usr/bin/env bash
# A lab's morning as figures: PCs switched on at the same moment against one
# PC alone, over TFTP (dnsmasq) and over HTTP (nginx), all servers with the
# configurations the package ships (packaging/examples/: dnsmasq.conf, with
# dnsmasq-http.conf and nginx.conf for HTTP).
#
#   1. QEMU PCs (TCG, about a core each while iPXE polls): one alone, then N
#      at once, from QEMU's start to the AUTOEXEC.BAT's first line on the
#      serial port, with an image of a full 1.44 MB diskette;
#   2. beyond what one machine's processors hold, the server's side
#      simulated (bench/netboot_fetch.py): COUNT fetches at once of a
#      1,474,560-byte file, each from an address of its own in a client
#      namespace of the benchmark's, as a PXE ROM asks over TFTP (blksize
#      1432, one block in flight, the ROM's retry timer) and as iPXE asks
#      over HTTP; against one fetch alone, and for HTTP against the same
#      bytes as one stream.
#
# Each row: how many booted (or were fetched), how many were lost, the last
# and the 95th-percentile time, each against one alone.
#
#   sudo bash bench/netboot_lab.sh [N]      # N PCs, default 32 (at most 200: the leases)
#   sudo QVT_LAB_FETCHES="128 512 1024" bash bench/netboot_lab.sh   # the simulated counts (the default)
#   sudo QVT_LAB_PARTS=fetches bash bench/netboot_lab.sh            # one part only: pcs or fetches
#   sudo QVT_DNSMASQ_CONF=FILE bash bench/netboot_lab.sh [N]        # TFTP with another dnsmasq configuration
#
# Needs root (network namespaces, taps), dnsmasq and nginx. Takes
# build/qvtboot and build-pxe/qvtpxe.0 (or $QVTBOOT, $QVT_PXE). Everything it
# starts is removed at the end, also on failure.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
n=${1:-32}
[ "$n" -lt 201 ] || { echo "netboot_lab.sh: the shipped configuration leases 201 addresses: N must be at most 200" >&2; exit 1; }
qvtboot=${QVTBOOT:-$root/build/qvtboot}
pxe=${QVT_PXE:-$root/build-pxe/qvtpxe.0}
examples=$root/packaging/examples
# Another configuration to weigh against the shipped one (one without no-ping, say).
conf=${QVT_DNSMASQ_CONF:-$examples/dnsmasq.conf}
fetch_counts=${QVT_LAB_FETCHES:-128 512 1024}
parts=${QVT_LAB_PARTS:-pcs fetches}
boot_seconds=120
fetch_seconds=120
image_bytes=1474560
[ "$(id -u)" = 0 ] || { echo "netboot_lab.sh: needs root (network namespaces and taps)" >&2; exit 1; }

work=$(mktemp -d "${TMPDIR:-/tmp}/qvt-lab.XXXXXX")
chmod 755 "$work"  # the servers serve as nobody and www-data
ns=qvtlab$$
clients=qvtlabc$$
pids=()
server_pids=()
cleanup() {
  local pid
  for pid in "${pids[@]}" "${server_pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  for pid in "${pids[@]}" "${server_pids[@]}"; do wait "$pid" 2>/dev/null || true; done
  ip netns del "$clients" 2>/dev/null || true
  ip netns del "$ns" 2>/dev/null || true
  if [ "${QVT_KEEP:-}" = 1 ]; then echo "netboot_lab.sh: work directory $work" >&2; else rm -rf "$work"; fi
}
trap cleanup EXIT
export MTOOLS_SKIP_CHECK=1

# The image: FreeDOS and a file that fill a 1.44 MB diskette; for the
# simulated fetches, a file of the diskette's size.
tools=$work/tools
bash "$root/tests/dos/tools/build.sh" "$tools" >/dev/null
printf '%s\n' 'ECHO qvt-ran>COM1' 'QUIT 5' >"$work/a.bat"
head -c $((1200 * 1024)) /dev/urandom >"$work/FILL.BIN"
bash "$root/tools/freedos_diskette.sh" "$work/a.img" "$work/a.bat" "$tools/QUIT.COM" "$work/FILL.BIN"
mkdir -p "$work/srv/tftp/dos" "$work/run" "$work/leases" "$work/log"
QVTBOOT_DRIVE_A="$work/a.img" "$qvtboot" A: "$work/srv/tftp/dos/BOOT.QVT" /B >/dev/null
cp "$pxe" "$work/srv/tftp/dos/qvtpxe.0"
head -c "$image_bytes" /dev/urandom >"$work/srv/tftp/dos/LAB.QVT"
chmod -R a+rX "$work/srv"

# The servers' namespace (tests/netboot/lab.sh): a bridge with the
# server's addresses, a tap per PC, and the clients' namespace, whose
# addresses 10.214.0.0/16 are local there (any of them can be bound).
source "$root/tests/netboot/lab.sh"
lab_network "$ns" $((n + 1))
in_ns() { ip netns exec "$ns" "$@"; }
lab_clients "$ns" "$clients"

server() {  # server COMMAND...: a server in the namespace with the shipped files' paths
  lab_server "$ns" "$work" "$@"
  server_pids+=($!)
}
stop_servers() {
  local pid
  for pid in "${server_pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  for pid in "${server_pids[@]}"; do wait "$pid" 2>/dev/null || true; done
  server_pids=()
}
start_servers() {  # start_servers tftp|http
  local extra=()
  [ "$1" = tftp ] || extra=(--conf-file="$examples/dnsmasq-http.conf")
  server dnsmasq --conf-file="$conf" "${extra[@]}" --interface=qvtbr0 --enable-tftp --tftp-root=/srv/tftp
  server nginx -c "$examples/nginx.conf"
  local i
  for i in $(seq 100); do
    grep -q "DHCP, " "$work/log/qvtboot-dnsmasq.log" 2>/dev/null && [ -e "$work/run/qvtboot-nginx.pid" ] && break
    sleep 0.1
  done
  sleep 0.5
}

# percentile COUNT TIMES...: the time by which 95 % of COUNT PCs had
# booted, or "-" when more than 5 % never did.
percentile() {
  local count=$1
  shift
  printf '%s\n' "$@" | sort -n | awk -v count="$count" '{ t[NR] = $1 }
    END { k = int((95 * count + 99) / 100); if (k > NR) print "-"; else print t[k] }'
}

# boot FIRST COUNT: PCs FIRST.. at once; prints how many booted and each
# one's seconds.
boot() {
  local first=$1 count=$2 i start
  local started=()
  start=$EPOCHREALTIME
  for i in $(seq "$first" $((first + count - 1))); do
    rm -f "$work/pc$i.serial" "$work/pc$i.done"
    lab_pc "$ns" "$i" "$(printf '52:54:00:21:32:%02x' "$i")" 32 "$boot_seconds" "$work/pc$i"
    started+=($!)
  done
  local booted=0 times=() left=("${started[@]}")
  while [ ${#left[@]} -gt 0 ]; do
    local still=()
    for i in $(seq "$first" $((first + count - 1))); do
      if [ ! -e "$work/pc$i.done" ] && grep -q qvt-ran "$work/pc$i.serial" 2>/dev/null; then
        touch "$work/pc$i.done"
        booted=$((booted + 1))
        times+=("$(awk -v a="$start" -v b="$EPOCHREALTIME" 'BEGIN { printf "%.2f", b - a }')")
      fi
    done
    for i in "${left[@]}"; do kill -0 "$i" 2>/dev/null && still+=("$i"); done
    left=("${still[@]}")
    sleep 0.05
  done
  for i in "${started[@]}"; do wait "$i" 2>/dev/null || true; done
  echo "$booted ${times[*]}"
}

ratio() { awk -v a="$1" -v b="$2" 'BEGIN { if (a == "-" || b == "-" || b == 0) print "-"; else printf "%.2fx", a / b }'; }
row() {  # row WHAT AT_ONCE DONE LOST LAST P95 ALONE
  printf '%-22s %8s %6s %5s %9s %8s %9s %8s\n' "$1" "$2" "$3" "$4" "$5" "$(ratio "$5" "$7")" "$6" "$(ratio "$6" "$7")"
}
header() {
  printf '%-22s %8s %6s %5s %9s %8s %9s %8s\n' "" "at once" "done" lost "last (s)" "/ one" "p95 (s)" "/ one"
}

if [[ " $parts " == *" pcs "* ]]; then
  echo "QEMU PCs booting a $(stat -c %s "$work/srv/tftp/dos/BOOT.QVT")-byte BOOT.QVT (one alone, then $n at once):"
  header
  for protocol in tftp http; do
    start_servers "$protocol"
    read -r _ one < <(boot 0 1)
    one=${one:--}
    read -r booted many < <(boot 1 "$n")
    # shellcheck disable=SC2086
    last=$(printf '%s\n' $many | sort -n | tail -1)
    # shellcheck disable=SC2086
    row "PCs over $protocol" 1 "$([ "$one" = - ] && echo 0 || echo 1)" "$([ "$one" = - ] && echo 1 || echo 0)" \
      "$one" "$one" "$one"
    # shellcheck disable=SC2086
    row "PCs over $protocol" "$n" "$booted" $((n - booted)) "${last:--}" "$(percentile "$n" $many)" "$one"
    stop_servers
  done
fi

if [[ " $parts " == *" fetches "* ]]; then
  echo "Simulated fetches of a $image_bytes-byte file from one server (one alone, then at once):"
  header
  start_servers tftp
  fetch() {  # fetch PROTOCOL COUNT: done lost last p95
    ip netns exec "$clients" python3 "$root/bench/netboot_fetch.py" "$1" 10.213.0.1 /dos/LAB.QVT "$image_bytes" \
      "$2" 10.214.0.1 "$fetch_seconds"
  }
  for protocol in http tftp; do
    read -r _ _ one _ < <(fetch "$protocol" 1)
    row "fetches over $protocol" 1 1 0 "$one" "$one" "$one"
    for count in $fetch_counts; do
      read -r done lost last p95 < <(fetch "$protocol" "$count")
      row "fetches over $protocol" "$count" "$done" "$lost" "$last" "$p95" "$one"
      if [ "$protocol" = http ]; then
        stream=$(COUNT_SAME=$count ip netns exec "$clients" python3 "$root/bench/netboot_fetch.py" http 10.213.0.1 \
          /dos/LAB.QVT "$image_bytes" 0 10.214.0.1)
        printf '%-22s %8s %6s %5s %9s %8s\n' "  the same bytes" "1 stream" "" "" "$stream" "$(ratio "$last" "$stream")"
      fi
    done
  done
  stop_servers
fi
