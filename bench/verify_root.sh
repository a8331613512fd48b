#!/usr/bin/env bash
# qvtimage verify --against against the capture of the same diskette, on
# FAT32 roots of many small files.
#
#   bash bench/verify_root.sh     # builds qvtboot and qvtimage, makes the volumes, prints the table
#
# Two volumes made by mkfs.fat (512-byte clusters), their roots filled by
# bench/fat32_root.py: 20,000 files, and 65,536 (as many as a FAT directory
# holds). For each, timed in turn, after one warm-up round:
#
#   capture   qvtboot A: OUT.QVT /B                   (the image is fsynced, then renamed)
#   verify    qvtimage verify OUT.QVT --against VOLUME (every record and every byte compared)
#
# Target: verify within 3 times the capture's time on the same volume.
# Knobs (environment): BENCH_RUNS (counted rounds, default 7), BENCH_DIR
# (work directory, default build-bench/verify-work), BENCH_KEEP=1 keeps it,
# QVTBOOT and QVTIMAGE (paths) skip the build.
set -euo pipefail

ROOT=$(cd "$(dirname "$0")/.." && pwd)
RUNS=${BENCH_RUNS:-7}
WORK=${BENCH_DIR:-$ROOT/build-bench/verify-work}
VOLUME_KIB=$((48 * 1024))  # room for 65,536 files of one 512-byte cluster and their root
TARGET_RATIO=3.00

need=()
for tool in cmake g++ mkfs.fat fsck.fat python3 /usr/bin/time awk; do
  command -v "$tool" >/dev/null 2>&1 || need+=("$tool")
done
if [ ${#need[@]} -gt 0 ]; then
  echo "Missing: ${need[*]}; installing with scripts/setup_tests.sh" >&2
  bash "$ROOT/scripts/setup_tests.sh"
fi

if [ -z "${QVTBOOT:-}" ] || [ -z "${QVTIMAGE:-}" ]; then
  echo "Building qvtboot and qvtimage (Release) in build-bench/ ..."
  cmake -S "$ROOT" -B "$ROOT/build-bench" -DCMAKE_BUILD_TYPE=Release -DQVT_TESTS=OFF >/dev/null
  cmake --build "$ROOT/build-bench" --target qvtboot qvtimage -j"$(nproc)" >/dev/null
  QVTBOOT=$ROOT/build-bench/qvtboot
  QVTIMAGE=$ROOT/build-bench/qvtimage
fi

rm -rf "$WORK"
mkdir -p "$WORK"
cd "$WORK"

median() { sort -n | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

# run_once TAG COMMAND...: appends "TAG seconds peak-RSS-KiB" to $SAMPLE; a
# command that fails ends the benchmark.
run_once() {
  local tag=$1 t0 t1
  shift
  t0=$EPOCHREALTIME
  if ! /usr/bin/time -f %M -o "$WORK/rss.txt" "$@" >/dev/null; then
    echo "failed: $*" >&2
    exit 1
  fi
  t1=$EPOCHREALTIME
  awk -v a="$t0" -v b="$t1" -v r="$(tail -1 "$WORK/rss.txt")" -v tag="$tag" \
    'BEGIN { printf "%s %.6f %d\n", tag, b - a, r }' >>"$SAMPLE"
}

TABLE=$WORK/results.txt
: >"$TABLE"
say() { echo "$*" | tee -a "$TABLE"; }
verdicts=()

say "qvtimage verify benchmark, $(date -u '+%Y-%m-%d %H:%M UTC')"
say "Machine: $(sed -n 's/^model name[[:space:]]*: //p' /proc/cpuinfo | head -1), $(nproc) CPUs, Linux $(uname -r)"
say "Disk: $(df --output=fstype "$WORK" | tail -1) ($WORK); load average at the start: $(cut -d' ' -f1-3 /proc/loadavg)"
say "Measured: wall-clock time, median of $RUNS rounds after one warm-up; each round runs the capture,"
say "then the verify of that image against the same volume. Page caches are warm for both."

for count in 20000 65536; do
  volume=$WORK/root$count.img
  mkfs.fat -F 32 -s 1 -S 512 -C "$volume" $VOLUME_KIB >/dev/null
  python3 "$ROOT/bench/fat32_root.py" "$volume" "$count"
  # The generated volume is sound but for the free count, left unknown.
  fsck.fat -n "$volume" >/dev/null 2>&1 || [ $? -eq 1 ]
  export QVTBOOT_DRIVE_A=$volume
  SAMPLE=$WORK/root$count.samples
  : >"$SAMPLE"
  for round in $(seq 0 "$RUNS"); do
    rm -f "$WORK/OUT.QVT"
    run_once "$round capture" "$QVTBOOT" A: "$WORK/OUT.QVT" /B
    run_once "$round verify" "$QVTIMAGE" verify "$WORK/OUT.QVT" --against "$volume"
  done
  grep -q ": OK, $count files" <("$QVTIMAGE" verify "$WORK/OUT.QVT" --against "$volume") ||
    { echo "root$count: verify does not find the $count files equal" >&2; exit 1; }
  capture=$(awk '$1 > 0 && $2 == "capture" { print $3 }' "$SAMPLE" | median)
  verify=$(awk '$1 > 0 && $2 == "verify" { print $3 }' "$SAMPLE" | median)
  capture_rss=$(awk '$2 == "capture" && $4 > m { m = $4 } END { print m }' "$SAMPLE")
  verify_rss=$(awk '$2 == "verify" && $4 > m { m = $4 } END { print m }' "$SAMPLE")
  ratio=$(awk -v a="$verify" -v b="$capture" 'BEGIN { printf "%.2f", a / b }')
  say ""
  say "FAT32 root of $count files, image $(stat -c %s "$WORK/OUT.QVT") bytes:"
  say "$(awk -v t="$capture" -v r="$capture_rss" 'BEGIN { printf "  %-10s %9.1f ms %8.1f MiB peak RSS", "capture", t * 1000, r / 1024 }')"
  say "$(awk -v t="$verify" -v r="$verify_rss" 'BEGIN { printf "  %-10s %9.1f ms %8.1f MiB peak RSS", "verify", t * 1000, r / 1024 }')"
  verdicts+=("root of $count files: verify/capture $ratio <= $TARGET_RATIO: $(awk -v r="$ratio" -v t="$TARGET_RATIO" 'BEGIN { print (r <= t) ? "met" : "NOT met" }')")
  rm -f "$volume"
done

say ""
say "Targets:"
for v in "${verdicts[@]}"; do say "  $v"; done
say ""
say "(this table: $TABLE; every run: $WORK/*.samples)"
if [ "${BENCH_KEEP:-0}" != 1 ]; then
  rm -f "$WORK/OUT.QVT"
fi
