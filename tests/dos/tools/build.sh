#!/usr/bin/env bash
# Assembles the DOS test helpers into OUTDIR as RUN.COM, LOWMEM.COM, KEYS.COM,
# SCREEN.COM, QUIT.COM and BADSECT.COM (binutils only: as --32, ld --oformat binary).
#
#   bash tests/dos/tools/build.sh OUTDIR
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
out=${1:?usage: build.sh OUTDIR}
mkdir -p "$out"
for name in run lowmem keys screen quit badsect; do
  upper=$(echo "$name" | tr '[:lower:]' '[:upper:]')
  as --32 --fatal-warnings -I "$here" -o "$out/$name.o" "$here/$name.s"
  ld -m elf_i386 --oformat binary -Ttext 0x100 -e _start -o "$out/$upper.COM" "$out/$name.o"
  rm -f "$out/$name.o"
done
