#!/usr/bin/env bash
# The DOS build on DOSBox-X: capture of a full 1.44 MB diskette against a DOS
# COPY of the same files to the same target, both in the same emulator run.
#
#   bash bench/dos_run.sh          # prints two tables; about 20 seconds
#
# The source is a 1.44 MB diskette made here with mkfs.fat and mtools, filled
# to within 4 KiB with plain files (no hidden or system file, so that COPY
# copies every file the capture takes), mounted as A:. The target is C:, the
# emulator's own file system; every run writes into a new directory, so no run
# overwrites or deletes anything. Two shells, each with its own COPY:
#
#   DOSBox-X shell     QVTBOOT A: C:\Xn\S\BOOT.QVT  (and C:\Xn\B\BOOT.QVT /B)
#                      against  COPY A:\*.* C:\Xn\C   (DOSBox-X's COPY is host code)
#   FreeDOS COMMAND    the same commands (C:\Fn\...) in a batch file run by
#                      FreeDOS's COMMAND.COM, a real DOS shell: its COPY is DOS code
#
# The capture runs twice per round, showing its progress on the screen (as a
# user runs it; COPY shows its file names too) and in batch mode (/B). The
# rounds turn the order of the three commands; the figures are medians. Every
# image must equal the Linux build's, every COPY must hold every file.
#
# Time: the host's clock, taken when a tiny helper (bench/dos_ticks.s) writes
# a line to DOS's standard output right before and right after each command
# (the emulator hands every output line to Node at once; the runner stamps it).
# This is the time a user of the emulated PC waits. The same helper also prints
# the BIOS tick count, the DOS clock, shown beside it: DOSBox-X does its DOS
# file services and its shell's own commands in host code, during which the
# emulated clock stands still, so the DOS clock sees only the work done by
# emulated instructions (its COPY shows as 0 ms) and is no fair measure here.
#
# CELLS.COM (bench/dos_cells.s) is timed in every round too: a trivial
# program that writes 20,000 cells to the screen and nothing else, a fixed
# amount of emulated work.
#
# The whole run is made twice, once per setting of the emulator's CPU speed:
# cycles=max (the DOS tests' setting), where DOSBox-X sets the emulated CPU's
# speed from its own measure of the host's load, and a fixed rate of 60,000
# cycles a millisecond. Under DOSBox-X's shell the speed that max settles on
# swings widely, most of all right after DOS file work done in host code, and
# the capture's screen writes (emulated instructions between file reads) pay
# for it; with a fixed rate they cost a few milliseconds.
#
# Knobs: DOS_BENCH_ROUNDS (default 7), DOS_BENCH_CYCLES (the emulator's
# cpu.cycles settings, comma-separated, default "max,fixed 60000"),
# QVT_DOS_COM (default build-dos/QVTBOOT.COM), QVT_KEEP=1 keeps the work
# directory.
set -euo pipefail

ROOT=$(cd "$(dirname "$0")/.." && pwd)
ROUNDS=${DOS_BENCH_ROUNDS:-7}
CYCLES=${DOS_BENCH_CYCLES:-max,fixed 60000}
DOS_COM=${QVT_DOS_COM:-$ROOT/build-dos/QVTBOOT.COM}
TARGET=1.50
TICK_MS=54.9254 # 65536 / 1193182 Hz
SLACK=4096      # bytes left free on the full diskette

die() { echo "dos_run.sh: $*" >&2; exit 1; }

[ -f "$ROOT/build-node/node_modules/emulators/package.json" ] || bash "$ROOT/scripts/setup_tests.sh"
[ -x "$ROOT/build/qvtboot" ] || bash "$ROOT/scripts/build.sh" >/dev/null
[ -f "$DOS_COM" ] || die "no DOS build at $DOS_COM (build it first)"

freedos=$(bash "$ROOT/tests/dos/freedos_dir.sh" 2>&1) || die "$freedos"

work=$(mktemp -d "${TMPDIR:-/tmp}/qvt-dosbench.XXXXXX")
if [ "${QVT_KEEP:-}" = 1 ]; then echo "work directory: $work"; else trap 'rm -rf "$work"' EXIT; fi
export MTOOLS_SKIP_CHECK=1

# The full diskette: 24 files of 1 to 160 KB, then one that takes the rest.
mkfs.fat -C -i 1440BE4C -n BENCH "$work/full.img" 1440 >/dev/null
mkdir "$work/files"
python3 - "$work/files" <<'PY'
import random, sys
r = random.Random(1440)
for i, kib in enumerate([1, 2, 3, 5, 8, 10, 12, 16, 20, 24, 28, 32, 40, 48, 56, 64, 70, 80, 90, 100, 110, 120, 140, 160]):
    with open(f"{sys.argv[1]}/FILE{i:02d}.DAT", "wb") as f:
        f.write(r.randbytes(kib * 1000 + r.randrange(1000)))
PY
(cd "$work/files" && mcopy -m -i "$work/full.img" FILE*.DAT ::)
free=$(mdir -i "$work/full.img" :: | awk '/bytes free/ { gsub(/[^0-9]/, ""); print }')
python3 -c 'import random, sys; sys.stdout.buffer.write(random.Random(7).randbytes(int(sys.argv[1])))' \
  $((free - SLACK)) >"$work/files/LAST.DAT"
mcopy -i "$work/full.img" "$work/files/LAST.DAT" ::
free=$(mdir -i "$work/full.img" :: | awk '/bytes free/ { gsub(/[^0-9]/, ""); print }')
files=$(mdir -b -i "$work/full.img" :: | wc -l)
bytes=$(cat "$work"/files/*.DAT | wc -c)

QVTBOOT_DRIVE_A="$work/full.img" "$ROOT/build/qvtboot" A: "$work/LINUX.QVT" /B \
  || die "the Linux build could not capture the diskette"

as --32 --fatal-warnings -o "$work/ticks.o" "$ROOT/bench/dos_ticks.s"
ld -m elf_i386 --oformat binary -Ttext 0x100 -e _start -o "$work/TICKS.COM" "$work/ticks.o"
as --32 --fatal-warnings -o "$work/cells.o" "$ROOT/bench/dos_cells.s"
ld -m elf_i386 --oformat binary -Ttext 0x100 -e _start -o "$work/CELLS.COM" "$work/cells.o"

# timed SHELL KIND ROUND: one timed command, between two tick lines, on a
# screen cleared by TICKS C (so that no command pays for scrolling what came
# before; the shell's own CLS made this emulator trap now and then).
timed() {
  local shell=$1 kind=$2 round=$3 dir="C:\\$1$3\\$2"
  echo "MD $dir"
  echo "TICKS C"
  echo "ECHO @@ begin $shell $kind $round"
  echo "TICKS"
  case $kind in
    S) echo "QVTBOOT A: $dir\\BOOT.QVT" ;;
    B) echo "QVTBOOT A: $dir\\BOOT.QVT /B" ;;
    C) echo "COPY A:\\*.* $dir" ;;
    W) echo "CELLS" ;;
  esac
  echo "TICKS"
}
# rounds SHELL: ROUNDS rounds of the four commands, each round in a turned order.
rounds() {
  local shell=$1 r k
  local kinds=(S B C W)
  for ((r = 1; r <= ROUNDS; r++)); do
    echo "MD C:\\$shell$r"
    for ((k = 0; k < 4; k++)); do timed "$shell" "${kinds[$(((r + k) % 4))]}" "$r"; done
  done
}
{
  echo "@ECHO OFF"
  rounds X
  echo "FDCMD.COM /C FD.BAT"
  for s in X F; do
    for k in S B; do echo "COPY C:\\${s}1\\$k\\BOOT.QVT C:\\$s$k.QVT >NUL"; done
  done
  echo "DIR C:\\X1\\C >XDIR.TXT"
  echo "DIR C:\\F1\\C >FDIR.TXT"
} >"$work/bench.bat"
{
  echo "@ECHO OFF"
  rounds F
} | sed 's/$/\r/' >"$work/FD.BAT"

# session NAME [--conf ...]: one emulator run of the whole batch, checked.
session() {
  local name=$1
  shift
  timeout 360 node "$ROOT/tests/dos/dosbox/dosbox.js" --timeout 300 "$@" \
    --file "FULL.IMG=$work/full.img" --floppy a=FULL.IMG --file "QVTBOOT.COM=$DOS_COM" \
    --file "TICKS.COM=$work/TICKS.COM" --file "CELLS.COM=$work/CELLS.COM" --file "FDCMD.COM=$freedos/COMMAND.COM" --file "FD.BAT=$work/FD.BAT" \
    --stamps "$work/$name.txt" "$work/bench.bat" "$work/$name" \
    || die "DOSBox-X did not finish (log: $work/$name/dosbox.log; QVT_KEEP=1 keeps it)"
  # Every timed command did its work: the images equal the Linux build's,
  # and each COPY has every file.
  local s k
  for s in X F; do
    for k in S B; do
      cmp -s "$work/LINUX.QVT" "$work/$name/$s$k.QVT" || die "the image made in shell $s ($k) differs from the Linux build's"
    done
    tr -d ',\r' <"$work/$name/${s}DIR.TXT" | grep -Eq "^ *$files File\(s\) +$bytes Bytes" \
      || die "COPY in shell $s did not copy $files files of $bytes bytes: $(tr -d '\r' <"$work/$name/${s}DIR.TXT" | grep 'File(s)')"
  done
}

# report TITLE STAMPS: the table of one session.
report() {
awk -F'\t' -v title="$1" -v tick_ms="$TICK_MS" -v target="$TARGET" -v rounds="$ROUNDS" \
  '
  function median(list, n,   a, i, j, t) {
    n = split(list, a, " ")
    for (i = 2; i <= n; i++) { t = a[i]; for (j = i - 1; j >= 1 && a[j] + 0 > t + 0; j--) a[j + 1] = a[j]; a[j + 1] = t }
    return n % 2 ? a[(n + 1) / 2] : (a[n / 2] + a[n / 2 + 1]) / 2
  }
  function low(list,   a, n, i, m) { n = split(list, a, " "); m = a[1]; for (i = 2; i <= n; i++) if (a[i] + 0 < m + 0) m = a[i]; return m }
  function high(list,   a, n, i, m) { n = split(list, a, " "); m = a[1]; for (i = 2; i <= n; i++) if (a[i] + 0 > m + 0) m = a[i]; return m }
  { gsub(/\033\[[0-9;]*[A-Za-z]/, "", $2) } # the shell clears the screen with an escape sequence
  $2 ~ /^@@ begin / { split($2, w, " "); key = w[3] " " w[4]; first = 1; next }
  $2 ~ /^@@ ticks / && key != "" {
    split($2, w, " ")
    if (first) { t0 = $1; k0 = w[3]; first = 0; next }
    host[key] = host[key] " " ($1 - t0); dos[key] = dos[key] " " ((w[3] - k0) * tick_ms)
    key = ""
  }
  END {
    printf "%s\n", title
    printf "%-16s %-22s %-20s %-10s %s\n", "Shell", "Command", "host ms", "DOS clock", "/ COPY"
    split("X F", shells, " "); name["X"] = "DOSBox-X"; name["F"] = "FreeDOS COMMAND"
    split("S B C W", kinds, " "); label["S"] = "QVTBOOT A: (screen)"; label["B"] = "QVTBOOT A: /B"; label["C"] = "COPY A:\\*.*"
    label["W"] = "CELLS (20,000 cells)"
    for (i = 1; i <= 2; i++) {
      s = shells[i]; copy = median(host[s " C"])
      for (j = 1; j <= 4; j++) {
        k = kinds[j]; list = host[s " " k]; m = median(list)
        verdict = ""
        if (k == "S" || k == "B") { r = m / copy; verdict = sprintf("%.2f  %s", r, r <= target ? "met (<= " target ")" : "NOT met (<= " target ")") }
        printf "%-16s %-22s %5.0f (%4.0f-%4.0f)   %5.0f      %s\n", (j == 1 ? name[s] : ""), label[k], m, low(list), high(list), median(dos[s " " k]), verdict
      }
    }
  }' "$2"
}

echo "DOSBox-X (npm emulators 8.4.2, Node $(node --version)); a full 1.44 MB diskette: $files files, $bytes bytes,"
echo "$free bytes free; image $(stat -c %s "$work/LINUX.QVT") bytes. Medians of $ROUNDS rounds; host clock in ms (min-max);"
echo "DOS clock = BIOS ticks in ms."
IFS=, read -ra cycle_settings <<<"$CYCLES"
n=0
for cycles in "${cycle_settings[@]}"; do
  n=$((n + 1))
  session "run$n" --conf "cpu.cycles=$cycles"
  echo
  report "cpu.cycles=$cycles: capture against COPY in each shell (the target: QVTBOOT within $TARGET times COPY):" "$work/run$n.txt"
done
