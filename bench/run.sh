#!/usr/bin/env bash
# qvtboot against the plain ways of getting the same bytes onto the disk.
#
#   bash bench/run.sh            # builds qvtboot, makes the images, prints the tables
#
# Three diskettes, made here with mkfs.fat and mtools: a large FAT16 volume
# (800 MiB, about 770 MiB of files), a FAT32 volume with the same files, and
# a full 1.44 MiB floppy (made bootable with syslinux when it is installed).
# For each, these commands are timed:
#
#   qvtboot          qvtboot X: OUT/X.QVT /B      (the image is fsynced, then renamed)
#   cat + sync       cat <the root files> > out && sync out   (a durable plain copy)
#   dd direct        dd if=<the image qvtboot made> of=out bs=4M oflag=direct
#                    (the same bytes straight to the disk: what the disk takes)
#   mtools + sync    dd of sector 0 + mcopy of every root file, then `sync` of each output file
#   mtools + sync -f the same, ending with one `sync -f` (syncfs) of the output's file system
#   dd whole image   dd if=X.img of=out bs=64k conv=fsync (one process, a little more data)
#
# Each round runs every command once, in a turning order; the figures are
# the best and the median over the rounds (the ratios are of the best: the
# machine's other work only ever adds time), and the peak RSS is the largest
# seen.
#
# Knobs (environment): BENCH_RUNS (counted rounds for the large images,
# default 7), BENCH_FLOPPY_RUNS (default 40), BENCH_DIR (work directory, default
# build-bench/bench-work, must be on the disk you care about), BENCH_KEEP=1
# keeps the images and outputs, QVTBOOT=path skips the build, BENCH_HUGE=0
# skips the one run on a ~1.5 GiB FAT32 volume that shows memory does not
# grow with the image.
set -euo pipefail

ROOT=$(cd "$(dirname "$0")/.." && pwd)
RUNS=${BENCH_RUNS:-7}
FLOPPY_RUNS=${BENCH_FLOPPY_RUNS:-40}
WORK=${BENCH_DIR:-$ROOT/build-bench/bench-work}

MIB=$((1024 * 1024))
KIB=1024
LARGE_IMAGE_MIB=800          # both large volumes
FAT16_SECTORS_PER_CLUSTER=64 # 32 KiB clusters, as DOS formats a volume of this size
FAT32_SECTORS_PER_CLUSTER=8  # 4 KiB clusters
FLOPPY_KIB=1440
FLOPPY_SLACK=4096            # bytes left free on the "full" floppy: room for cluster tails
RSS_LIMIT_KIB=$((8 * 1024))
TARGET_CAT_LARGE=1.00
TARGET_DIRECT_LARGE=1.20
TARGET_CAT_FLOPPY=1.50
TARGET_DIRECT_FLOPPY=-       # none: a floppy's time is a process's start, not the disk

need=()
for tool in cmake g++ mkfs.fat mcopy mdir /usr/bin/time dd cmp awk; do
  command -v "$tool" >/dev/null 2>&1 || need+=("$tool")
done
if [ ${#need[@]} -gt 0 ]; then
  echo "Missing: ${need[*]}; installing with scripts/setup_tests.sh" >&2
  bash "$ROOT/scripts/setup_tests.sh"
fi

if [ -z "${QVTBOOT:-}" ]; then
  echo "Building qvtboot (Release) in build-bench/ ..."
  cmake -S "$ROOT" -B "$ROOT/build-bench" -DCMAKE_BUILD_TYPE=Release -DQVT_TESTS=OFF >/dev/null
  cmake --build "$ROOT/build-bench" --target qvtboot -j"$(nproc)" >/dev/null
  QVTBOOT=$ROOT/build-bench/qvtboot
fi

export MTOOLS_SKIP_CHECK=1
rm -rf "$WORK"
mkdir -p "$WORK"
cd "$WORK"

# --- data ---------------------------------------------------------------------
# Random bytes, so that nothing on the way can compress or deduplicate them;
# every file is its own slice of the pool.
POOL=pool.bin
POOL_MIB=64
head -c $((POOL_MIB * MIB)) /dev/urandom >"$POOL"

# slice NAME SIZE SEED: SIZE bytes of the pool, starting where SEED says.
slice() {
  local size=$2 offset=$(( ($3 * 7919 * 4096) % (POOL_MIB * MIB) ))
  if [ $((offset + size)) -gt $((POOL_MIB * MIB)) ]; then offset=0; fi
  dd if="$POOL" of="$1" iflag=skip_bytes,count_bytes skip=$offset count=$size bs=1M status=none
}

echo "Making the files and images ..."
mkdir -p DATA
LARGE_FILES=()
i=0
for size in $((64 * MIB)) $((48 * MIB)) $((40 * MIB)) $((60 * MIB)) $((56 * MIB)) $((52 * MIB)) \
  $((44 * MIB)) $((36 * MIB)) $((32 * MIB)) $((28 * MIB)); do  # a few large
  i=$((i + 1)); slice "DATA/BIG$i.BIN" "$size" "$i"; LARGE_FILES+=("DATA/BIG$i.BIN")
done
for i in $(seq -w 1 80); do  # many medium, 0.5 to 4 MiB
  n=$((10#$i)); slice "DATA/MED$i.DAT" $(( ((n * 7919) % 3584 + 512) * KIB + n * 37 )) $((n + 10))
  LARGE_FILES+=("DATA/MED$i.DAT")
done
for i in $(seq -w 1 120); do  # and small ones, 1 to 64 KiB
  n=$((10#$i)); slice "DATA/SMALL$i.TXT" $(( ((n * 1237) % 64 + 1) * KIB + n * 13 )) $((n + 100))
  LARGE_FILES+=("DATA/SMALL$i.TXT")
done

mkfs.fat -F 16 -s $FAT16_SECTORS_PER_CLUSTER -n BENCH16 -C fat16.img $((LARGE_IMAGE_MIB * 1024)) >/dev/null
mcopy -i fat16.img "${LARGE_FILES[@]}" ::/
mkfs.fat -F 32 -s $FAT32_SECTORS_PER_CLUSTER -n BENCH32 -C fat32.img $((LARGE_IMAGE_MIB * 1024)) >/dev/null
mcopy -i fat32.img "${LARGE_FILES[@]}" ::/

mkdir -p FLOPPY
mkfs.fat -n BENCHFD -C floppy.img $FLOPPY_KIB >/dev/null
FLOPPY_FILES=()
if command -v syslinux >/dev/null 2>&1; then
  syslinux --install floppy.img
  for f in ldlinux.sys ldlinux.c32; do  # their bytes, for the plain copy
    mcopy -n -i floppy.img "::$f" "FLOPPY/$f"; FLOPPY_FILES+=("FLOPPY/$f")
  done
fi
free=$(mdir -i floppy.img ::/ | sed -n 's/^ *\([0-9 ]*\) bytes free.*/\1/p' | tr -d ' ')
fill=$((free - FLOPPY_SLACK))
part=$((fill / 7))
for i in 1 2 3 4 5 6; do
  slice "FLOPPY/PART$i.BIN" $((part - i * 700)) $((i + 300)); FLOPPY_FILES+=("FLOPPY/PART$i.BIN")
  fill=$((fill - part + i * 700))
done
fill=$(( fill / 512 * 512 ))  # the last file ends on a sector
slice FLOPPY/LAST.BIN "$fill" 307; FLOPPY_FILES+=(FLOPPY/LAST.BIN)
mcopy -i floppy.img "${FLOPPY_FILES[@]:$(( ${#FLOPPY_FILES[@]} - 7 ))}" ::/
sync

export QVTBOOT_DRIVE_F="$WORK/fat16.img" QVTBOOT_DRIVE_G="$WORK/fat32.img" QVTBOOT_DRIVE_A="$WORK/floppy.img"
mkdir -p OUT

# --- measuring ------------------------------------------------------------------
bytes_of() { local total=0 f; for f in "$@"; do total=$((total + $(stat -c %s "$f"))); done; echo $total; }
mib() { awk -v b="$1" 'BEGIN { printf "%.1f", b / 1048576 }'; }
best() { sort -n | head -1; }
median() { sort -n | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

# run_once COMMAND: one run through /usr/bin/time and sh, as every command is
# run; appends the wall-clock seconds and the peak RSS in KiB to the line
# "$@" in $SAMPLE. A command that fails ends the benchmark.
run_once() {
  local command=$1 t0 t1
  shift
  t0=$EPOCHREALTIME
  if ! /usr/bin/time -f %M -o "$WORK/rss.txt" sh -c "$command" >/dev/null; then
    echo "failed: $command" >&2
    exit 1
  fi
  t1=$EPOCHREALTIME
  awk -v a="$t0" -v b="$t1" -v r="$(tail -1 "$WORK/rss.txt")" -v tag="$*" \
    'BEGIN { printf "%s %.6f %d\n", tag, b - a, r }' >>"$SAMPLE"
}

# What the wrapper (time, sh) costs by itself, subtracted from every run.
wrapper_seconds() {
  local i
  SAMPLE=$WORK/wrapper.samples
  : >"$SAMPLE"
  for i in $(seq 1 30); do run_once : w; done
  awk '{ print $2 }' "$SAMPLE" | median
}

TABLE=$WORK/results.txt
: >"$TABLE"
say() { echo "$*" | tee -a "$TABLE"; }
verdicts=()

# bench NAME LETTER IMAGE RUNS TARGET_CAT TARGET_DIRECT FILES...
bench() {
  local name=$1 letter=$2 image=$3 runs=$4 target_cat=$5 target_direct=$6
  shift 6
  local files=("$@")
  local data_bytes file_count image_bytes
  data_bytes=$(bytes_of "${files[@]}")
  file_count=${#files[@]}
  image_bytes=$((513 + 32 * file_count + data_bytes))
  local out="OUT/$name"
  local mt_cmd="dd if=$image of=$out.MT/BOOTSECT.BIN bs=512 count=1 status=none && mcopy -n -i $image '::*' $out.MT/"
  local commands=(
    "$QVTBOOT $letter: $out.QVT /B"
    "cat ${files[*]} > $out.CAT && sync $out.CAT"
    "dd if=$out.REF of=$out.DIR bs=4M oflag=direct status=none"
    "$mt_cmd && sync $out.MT/*"
    "$mt_cmd && sync -f $out.MT"
    "dd if=$image of=$out.DD bs=64k conv=fsync status=none"
  )
  local prepare="rm -rf $out.QVT $out.CAT $out.DIR $out.MT $out.DD && mkdir $out.MT && sync"
  local count=${#commands[@]}

  # The image must be what the files say: its size, its boot sector, and
  # the first file's bytes behind the header and the first record.
  sh -c "$prepare" && $QVTBOOT "$letter:" "$out.QVT" /B
  [ "$(stat -c %s "$out.QVT")" -eq "$image_bytes" ] || { echo "$name: image size is wrong" >&2; exit 1; }
  cmp -s <(head -c 512 "$out.QVT") <(head -c 512 "$image") || { echo "$name: boot sector differs" >&2; exit 1; }
  cmp -s <(tail -c +$((513 + 32 + 1)) "$out.QVT" | head -c "$(stat -c %s "${files[0]}")") "${files[0]}" ||
    { echo "$name: first file differs" >&2; exit 1; }
  cp "$out.QVT" "$out.REF"  # what dd direct copies

  # Rounds: every command once per round, in an order that turns from round
  # to round, so that a disturbance of the machine does not fall on one
  # command alone. Round 0 warms the caches and is not counted.
  local wrapper samples=$WORK/$name.samples round k j
  wrapper=$(wrapper_seconds)
  SAMPLE=$samples
  : >"$SAMPLE"
  for round in $(seq 0 "$runs"); do
    for j in $(seq 0 $((count - 1))); do
      k=$(( (j + round) % count ))
      sh -c "$prepare"
      run_once "${commands[$k]}" "$round" "$k"
    done
  done
  local medians=() bests=() rss=()
  for k in $(seq 0 $((count - 1))); do
    medians+=("$(awk -v k=$k -v w="$wrapper" '$1 > 0 && $2 == k { print $3 - w }' "$samples" | median)")
    bests+=("$(awk -v k=$k -v w="$wrapper" '$1 > 0 && $2 == k { print $3 - w }' "$samples" | best)")
    rss+=("$(awk -v k=$k '$1 > 0 && $2 == k && $4 > m { m = $4 } END { print m }' "$samples")")
  done

  local labels=("qvtboot" "cat + sync" "dd direct" "mtools + sync files" "mtools + sync -f" "dd whole image")
  local moved=("$image_bytes" "$data_bytes" "$image_bytes" $((data_bytes + 512)) $((data_bytes + 512))
    "$(stat -c %s "$image")")
  say ""
  say "$name: $file_count root files, $(mib "$data_bytes") MiB of file data, image $(mib "$image_bytes") MiB; $runs rounds"
  say "$(printf '  %-22s %12s %12s %11s %12s' command 'best' 'median' 'MiB/s best' 'peak RSS')"
  for k in $(seq 0 $((count - 1))); do
    say "$(awk -v l="${labels[$k]}" -v t="${bests[$k]}" -v m="${medians[$k]}" -v b="${moved[$k]}" -v r="${rss[$k]}" \
      'BEGIN { printf "  %-22s %9.1f ms %9.1f ms %11.0f %8.1f MiB\n", l, t * 1000, m * 1000, b / 1048576 / t, r / 1024 }')"
  done
  ratio() { awk -v a="${bests[0]}" -v b="${bests[$1]}" 'BEGIN { printf "%.2f", a / b }'; }
  local r_cat r_direct r_mt r_mtfs r_dd
  r_cat=$(ratio 1); r_direct=$(ratio 2); r_mt=$(ratio 3); r_mtfs=$(ratio 4); r_dd=$(ratio 5)
  say "  best against best: qvtboot/cat+sync $r_cat (target <= $target_cat), qvtboot/dd direct $r_direct (target <= $target_direct)"
  say "  for reference: qvtboot/mtools $r_mt with sync of files, $r_mtfs with sync -f; qvtboot/dd of the whole image $r_dd"
  verdicts+=("$name qvtboot/cat+sync $r_cat <= $target_cat: $(awk -v r="$r_cat" -v t="$target_cat" 'BEGIN { print (r <= t) ? "met" : "NOT met" }')")
  [ "$target_direct" = - ] || verdicts+=("$name qvtboot/dd direct $r_direct <= $target_direct: $(awk -v r="$r_direct" -v t="$target_direct" 'BEGIN { print (r <= t) ? "met" : "NOT met" }')")
  verdicts+=("$name qvtboot peak RSS $(mib $((rss[0] * 1024))) MiB < 8 MiB: $([ "${rss[0]}" -lt $RSS_LIMIT_KIB ] && echo met || echo 'NOT met')")
}

fs=$(df --output=fstype "$WORK" | tail -1)
device=$(df --output=source "$WORK" | tail -1)
cpu=$(sed -n 's/^model name[[:space:]]*: //p' /proc/cpuinfo | head -1)
say "qvtboot benchmark, $(date -u '+%Y-%m-%d %H:%M UTC')"
say "Machine: $cpu, $(nproc) CPUs, $(awk '/MemTotal/ { printf "%.0f GiB", $2 / 1048576 }' /proc/meminfo) RAM, Linux $(uname -r)"
say "Disk: $fs on $device ($WORK); load average at the start: $(cut -d' ' -f1-3 /proc/loadavg)"
say "Measured: wall-clock time of each command, best and median of the counted rounds; each round runs every"
say "command once, in an order that turns, after one warm-up round; the start-up of the wrapper"
say "(/usr/bin/time, sh) is subtracted. Page caches are warm for every command alike; before each"
say "run the outputs are removed and 'sync' settles the disk. qvtboot fsyncs the image and its directory,"
say "cat and mtools end with sync, dd whole image with conv=fsync; dd direct writes to the disk and syncs nothing. Sources and outputs are"
say "all on the file system above. Peak RSS is /usr/bin/time's maximum resident set size."
if [ "$fs" = tmpfs ]; then say "WARNING: the work directory is on tmpfs; the figures say nothing about a disk."; fi

bench FAT16 F fat16.img "$RUNS" $TARGET_CAT_LARGE $TARGET_DIRECT_LARGE "${LARGE_FILES[@]}"
bench FAT32 G fat32.img "$RUNS" $TARGET_CAT_LARGE $TARGET_DIRECT_LARGE "${LARGE_FILES[@]}"
bench FLOPPY A floppy.img "$FLOPPY_RUNS" $TARGET_CAT_FLOPPY $TARGET_DIRECT_FLOPPY "${FLOPPY_FILES[@]}"

# Memory must not grow with the image: one run on a volume twice as
# large (the large and medium files twice over, under other names).
if [ "${BENCH_HUGE:-1}" = 1 ]; then
  mkdir -p HUGE
  HUGE_FILES=()
  for copy in 1 2; do
    for f in "${LARGE_FILES[@]}"; do
      case $f in DATA/SMALL*) continue ;; esac
      base=$(basename "$f"); h="HUGE/${base%%.*}.$copy"  # e.g. MED042.3
      ln "$f" "$h"; HUGE_FILES+=("$h")
    done
  done
  huge_bytes=$(bytes_of "${HUGE_FILES[@]}")
  mkfs.fat -F 32 -s $FAT32_SECTORS_PER_CLUSTER -n BENCHBIG -C huge.img $(( (huge_bytes / MIB + 64) * 1024 )) >/dev/null
  mcopy -i huge.img "${HUGE_FILES[@]}" ::/
  export QVTBOOT_DRIVE_H="$WORK/huge.img"
  rm -f OUT/HUGE.QVT; sync
  SAMPLE=$WORK/huge.samples; : >"$SAMPLE"
  run_once "$QVTBOOT H: OUT/HUGE.QVT /B" 1 0
  expected=$((513 + 32 * ${#HUGE_FILES[@]} + huge_bytes))
  [ "$(stat -c %s OUT/HUGE.QVT)" -eq "$expected" ] || { echo "HUGE: image size is wrong" >&2; exit 1; }
  read -r _ _ huge_seconds huge_rss <"$SAMPLE"
  say ""
  say "HUGE (memory against size): FAT32, ${#HUGE_FILES[@]} root files, image $(mib "$expected") MiB, one run:"
  say "$(awk -v t="$huge_seconds" -v b="$expected" -v r="$huge_rss" \
    'BEGIN { printf "  %-22s %9.1f ms %11.0f %8.1f MiB\n", "qvtboot", t * 1000, b / 1048576 / t, r / 1024 }')"
  verdicts+=("HUGE qvtboot peak RSS $(mib $((huge_rss * 1024))) MiB < 8 MiB: $([ "$huge_rss" -lt $RSS_LIMIT_KIB ] && echo met || echo 'NOT met')")
  rm -f huge.img OUT/HUGE.QVT; rm -rf HUGE
fi

say ""
say "Targets:"
for v in "${verdicts[@]}"; do say "  $v"; done
say ""
say "(this table: $TABLE; every run: $WORK/*.samples)"

if [ "${BENCH_KEEP:-0}" != 1 ]; then
  rm -rf "$WORK/OUT" "$WORK/DATA" "$WORK/FLOPPY" "$WORK"/*.img "$WORK/$POOL"
fi
