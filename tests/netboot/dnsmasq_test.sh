#!/usr/bin/env bash
# A lab's morning: diskless QEMU PCs boot from Debian's dnsmasq as the DHCP
# and TFTP server, configured by packaging/examples/dnsmasq.conf as shipped
# (the interface, the TFTP root and the lab's hosts on the command line), in
# a network namespace (tests/netboot/lab.sh: a bridge with the server's
# addresses, one tap per PC, no address outside the namespace):
#
#   1. eight PCs at once boot dos/BOOT.QVT, captured by qvtboot on Linux,
#      beside dos/qvtpxe.0; each runs its AUTOEXEC.BAT (a marker on its
#      serial port, QUIT through isa-debug-exit);
#   2. a ninth PC, whose DHCP answer carries the site option 224, boots
#      dos/OTHER.QVT instead, captured by QVTBOOT.COM on FreeDOS;
#   3. a tenth PC, whose option 224 names an image of 130 characters, more
#      than a TFTP name of the ROM holds, says so and boots nothing, not even
#      the image at the name cut to 127 characters;
#   4. a room's burst beyond what one machine's PCs hold, simulated
#      (bench/netboot_fetch.py): 512 fetches at once of a 1.44 MB diskette's
#      bytes, as a PXE ROM asks over TFTP with its retry timer, are all
#      served (with dnsmasq's own limit of 50 transfers, 212 were lost).
#
#   bash tests/netboot/dnsmasq_test.sh
#
# Needs root (a namespace, taps); prints a SKIP line and ends with 0 when not
# root, or when the FreeDOS files are missing (noted in $QVT_SKIPPED). Takes
# build/qvtboot, build-dos/QVTBOOT.COM and build-pxe/qvtpxe.0 (or $QVTBOOT,
# $QVT_DOS_COM, $QVT_PXE) and the DOS test helpers in $QVT_NETBOOT_TOOLS.
# The namespace, the server and the PCs are removed at the end, also on
# failure; the work directory too unless QVT_KEEP=1.
set -euo pipefail

root=$(cd "$(dirname "$0")/../.." && pwd)
source "$root/tests/netboot/lab.sh"
qvtboot=${QVTBOOT:-$root/build/qvtboot}
dos_com=${QVT_DOS_COM:-$root/build-dos/QVTBOOT.COM}
pxe=${QVT_PXE:-$root/build-pxe/qvtpxe.0}
conf=$root/packaging/examples/dnsmasq.conf  # the server's configuration as shipped
tools=${QVT_NETBOOT_TOOLS:?the DOS test helpers (scripts/test_netboot.sh builds them)}
pcs=8
burst=512        # simulated fetches at once, ten times dnsmasq's own limit
burst_bytes=1474560
boot_seconds=600   # a PC ends through isa-debug-exit; this only stops a hang

fail() { echo "FAIL dnsmasq: $*" >&2; exit 1; }
lab_needs_root "dnsmasq boots"
probe=$(mktemp -d)
printf 'REM\n' >"$probe/a.bat"
if ! bash "$root/tools/freedos_diskette.sh" "$probe/p.img" "$probe/a.bat" 2>/dev/null; then
  rm -rf "$probe"
  echo "SKIP dnsmasq boots: no FreeDOS files (\$QVT_FREEDOS_DIR, ../shared/dos/freedos)" | tee -a "${QVT_SKIPPED:-/dev/null}"
  exit 0
fi
rm -rf "$probe"
for f in "$qvtboot" "$dos_com" "$pxe"; do
  [ -f "$f" ] || fail "missing $f (build it first)"
done
command -v dnsmasq >/dev/null || fail "dnsmasq is not installed (scripts/setup.sh)"

work=$(mktemp -d "${TMPDIR:-/tmp}/qvt-dnsmasq.XXXXXX")
chmod 755 "$work"  # dnsmasq serves as the user nobody
ns=qvtnet$$
clients=qvtnetc$$
bridge=qvtbr0
pids=()
cleanup() {
  local pid
  for pid in "${pids[@]}"; do
    kill "$pid" 2>/dev/null || true
  done
  for pid in "${pids[@]}"; do
    wait "$pid" 2>/dev/null || true
  done
  ip netns del "$clients" 2>/dev/null || true
  ip netns del "$ns" 2>/dev/null || true
  if [ "${QVT_KEEP:-}" = 1 ]; then
    echo "dnsmasq: work directory $work"
  else
    rm -rf "$work"
  fi
}
trap cleanup EXIT
export MTOOLS_SKIP_CHECK=1

# The images: the Linux build's of one FreeDOS diskette, and the DOS build's,
# run on FreeDOS in QEMU, of another.
printf '%s\n' 'ECHO qvt-ran-boot-qvt>COM1' 'QUIT 5' >"$work/linux.bat"
bash "$root/tools/freedos_diskette.sh" "$work/linux.img" "$work/linux.bat" "$tools/QUIT.COM"
mkdir -p "$work/srv/tftp/dos"
QVTBOOT_DRIVE_A="$work/linux.img" "$qvtboot" A: "$work/srv/tftp/dos/BOOT.QVT" /B >/dev/null \
  || fail "qvtboot could not capture the Linux image"
printf '%s\n' 'ECHO qvt-ran-other-qvt>COM1' 'QUIT 5' >"$work/other.bat"
bash "$root/tools/freedos_diskette.sh" -l OTHER "$work/other.img" "$work/other.bat" "$tools/QUIT.COM"
printf '%s\n' 'RUN A:\STATUS.TXT A:\QVTBOOT.COM B: A:\OTHER.QVT' 'QUIT' >"$work/capture.bat"
bash "$root/tools/freedos_diskette.sh" -l QVTRUN "$work/capture.img" "$work/capture.bat" \
  "$tools/RUN.COM" "$tools/QUIT.COM" "$dos_com=QVTBOOT.COM"
status=0
timeout "$boot_seconds" qemu-system-i386 -M pc -m 16 -display none -no-reboot -boot a \
  -drive "file=$work/capture.img,if=floppy,index=0,format=raw" \
  -drive "file=$work/other.img,if=floppy,index=1,format=raw" \
  -device isa-debug-exit,iobase=0xf4,iosize=0x04 -serial none -parallel none >/dev/null 2>&1 || status=$?
[ "$status" = 1 ] || fail "FreeDOS running QVTBOOT.COM ended with status $status"
mcopy -n -i "$work/capture.img" ::OTHER.QVT "$work/srv/tftp/dos/OTHER.QVT" || fail "QVTBOOT.COM made no OTHER.QVT"
long_name=dos/$(printf 'L%.0s' $(seq 126))
cp "$work/srv/tftp/dos/BOOT.QVT" "$work/srv/tftp/${long_name:0:127}"
cp "$pxe" "$work/srv/tftp/dos/qvtpxe.0"
head -c "$burst_bytes" /dev/urandom >"$work/srv/tftp/dos/BURST.QVT"
chmod -R a+rX "$work/srv"

# The namespace: a bridge with the server's addresses, one tap per PC, and
# the simulated PCs' namespace.
long_pc=$((pcs + 1))
lab_network "$ns" $((long_pc + 1))
lab_clients "$ns" "$clients"

# The shipped configuration, the interface being the bridge. Each PC has
# its address by its MAC too, as in a lab; the ninth PC gets the site option
# naming OTHER.QVT.
mac_of() { printf '52:54:00:21:30:%02x' "$1"; }
hosts=()
for i in $(seq 0 $((pcs - 1))); do
  hosts+=("--dhcp-host=$(mac_of "$i"),10.213.0.$((60 + i))")
done
other_mac=$(mac_of "$pcs")
hosts+=("--dhcp-host=$other_mac,set:other,10.213.0.$((60 + pcs))")
hosts+=("--dhcp-host=$(mac_of "$long_pc"),set:long,10.213.0.$((60 + long_pc))")
# The file names the system's own directories for its pid, lease and log
# files: the work directory's are bound over them (tests/netboot/lab.sh).
lab_server "$ns" "$work" dnsmasq --conf-file="$conf" --interface="$bridge" --enable-tftp --tftp-root=/srv/tftp \
  "${hosts[@]}" --dhcp-option-force=tag:other,224,dos/OTHER.QVT --dhcp-option-force=tag:long,224,"$long_name"
pids+=($!)

started=$(date +%s)
for i in $(seq 0 "$long_pc"); do
  mac=$(mac_of "$i")
  lab_pc "$ns" "$i" "$mac" 32 "$boot_seconds" "$work/pc$i"
  pids+=($!)
done
failed=0
for i in $(seq 0 "$pcs"); do
  status=0
  wait "${pids[$((i + 1))]}" || status=$?
  want=qvt-ran-boot-qvt
  [ "$i" != "$pcs" ] || want=qvt-ran-other-qvt
  if [ "$status" != "$LAB_QUIT_STATUS" ] || ! grep -q "$want" "$work/pc$i.serial"; then
    echo "FAIL dnsmasq: PC $i ended with status $status, serial port:" >&2
    cat "$work/pc$i.serial" >&2 || true
    failed=1
  fi
done
status=0
wait "${pids[$((long_pc + 1))]}" || status=$?
if [ "$status" != 0 ] || grep -q qvt-ran "$work/pc$long_pc.serial" ||
  ! grep -q "option 224 names an image of 130 characters" "$work/pc$long_pc.serial"; then
  echo "FAIL dnsmasq: the PC given a name of 130 characters ended with status $status, serial port:" >&2
  cat "$work/pc$long_pc.serial" >&2 || true
  failed=1
fi
[ "$failed" = 0 ] || fail "not every PC booted as it should (QVT_KEEP=1 keeps $work)"
grep -q "dos/OTHER.QVT" "$work/pc$pcs.serial" || fail "the ninth PC did not name dos/OTHER.QVT"
booted=$(( $(date +%s) - started ))

# The burst, from addresses of their own; a ROM gives up after 15 s of silence.
read -r fetched lost last _ < <(ip netns exec "$clients" python3 "$root/bench/netboot_fetch.py" tftp 10.213.0.1 \
  /dos/BURST.QVT "$burst_bytes" "$burst" 10.214.0.1 "$boot_seconds")
[ "$lost" = 0 ] || fail "of $burst TFTP fetches at once, $lost were lost ($fetched done, the last after $last s)"
echo "dnsmasq: $pcs PCs booted dos/BOOT.QVT, one dos/OTHER.QVT, and one refused a name of 130 characters, from one server in $booted s; $burst fetches at once all done in $last s"
