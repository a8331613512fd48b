#!/usr/bin/env bash
# Makes the fuzzer's seed corpus: small real diskette images, made by
# mkfs.fat and filled by mtools, on FAT12, FAT16 and FAT32, with long names,
# deleted entries, a subdirectory, hidden and system files, a volume label
# and a fragmented file. Each image is cut after its last sector that holds
# anything but zeros, so the seeds stay small; the reader sees a cut image as
# a diskette whose far sectors cannot be read.
#
# Usage: fuzz/make_seeds.sh DIRECTORY
set -euo pipefail
out=${1:?usage: make_seeds.sh DIRECTORY}
mkdir -p "$out"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export MTOOLS_SKIP_CHECK=1 MTOOLS_NO_VFAT=0

# A file of `size` bytes whose bytes differ from one position to the next.
pattern_file() {
  head -c "$2" /dev/urandom >"$1"
}

# fill IMAGE: system files first, then everything a real diskette may hold.
fill() {
  local img=$1
  pattern_file "$work/io" 3000
  pattern_file "$work/msdos" 1500
  pattern_file "$work/command" 5000
  pattern_file "$work/small" 17
  : >"$work/empty"
  mcopy -i "$img" "$work/io" ::IO.SYS
  mcopy -i "$img" "$work/msdos" ::MSDOS.SYS
  mattrib -i "$img" +h +s +r ::IO.SYS
  mattrib -i "$img" +h +s +r ::MSDOS.SYS
  mcopy -i "$img" "$work/command" ::COMMAND.COM
  mcopy -i "$img" "$work/small" "::A rather long file name.text"
  mcopy -i "$img" "$work/empty" ::EMPTY.DAT
  mcopy -i "$img" "$work/small" ::GONE.TMP
  mdel -i "$img" ::GONE.TMP
  mmd -i "$img" ::SUBDIR
  mcopy -i "$img" "$work/small" ::SUBDIR/INNER.TXT
  mcopy -i "$img" "$work/small" ::HIDDEN.BIN
  mattrib -i "$img" +h ::HIDDEN.BIN
  # A hole in the middle of the data, then a file that has to fill it and
  # go on elsewhere: a fragmented chain.
  mcopy -i "$img" "$work/small" ::HOLE.TMP
  mcopy -i "$img" "$work/small" ::AFTER.TXT
  mdel -i "$img" ::HOLE.TMP
  pattern_file "$work/frag" 2600
  mcopy -i "$img" "$work/frag" ::FRAG.DAT
  mlabel -i "$img" ::BOOTDISK
}

# cut IMAGE SEED: the image up to its last sector with a non-zero byte.
cut_image() {
  local last
  last=$(od -An -v -tx1 -w512 "$1" | grep -n -v '^\( 00\)*$' | tail -n 1 | cut -d: -f1)
  head -c $((last * 512)) "$1" >"$2"
}

# make_image NAME KIB [mkfs.fat options...]
make_image() {
  local name=$1 kib=$2
  shift 2
  rm -f "$work/$name"
  mkfs.fat "$@" -C "$work/$name" "$kib" >/dev/null
}

make_image fat12-160k.img 160 -F 12 && fill "$work/fat12-160k.img" && cut_image "$work/fat12-160k.img" "$out/fat12-160k"
make_image fat12-360k.img 360 -F 12 -s 2 && fill "$work/fat12-360k.img" && cut_image "$work/fat12-360k.img" "$out/fat12-360k"
make_image fat16-small.img 2200 -F 16 -s 1 && fill "$work/fat16-small.img" && cut_image "$work/fat16-small.img" "$out/fat16-small"
# The smallest FAT32 mkfs.fat makes with one FAT and two reserved sectors;
# its FAT alone takes some 260 KiB.
make_image fat32-small.img 33300 -F 32 -f 1 -R 2 -s 1 -S 512 && fill "$work/fat32-small.img" && cut_image "$work/fat32-small.img" "$out/fat32-small"
# An empty diskette, and one with only the system files.
make_image fat12-empty.img 160 -F 12 && cut_image "$work/fat12-empty.img" "$out/fat12-empty"
ls -l "$out"
