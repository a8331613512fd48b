# The table of diskettes that the DOS build must capture exactly as the Linux
# build does. Sourced by the DOS tests (Bochs, DOSBox-X); needs bash, mkfs.fat,
# mtools and python3.
#
#   source tests/dos/diskettes.sh
#   for name in "${DISKETTES[@]}"; do
#     make_diskette "$name" "$dir/$name.img"   # a fresh image, made with mkfs.fat and mtools
#     diskette_kib "$name"                     # its size in KiB: 360, 720, 1200, 1440 or 2880
#   done
#
# Every diskette is bootable as far as the capture's test goes (mkfs.fat's boot
# sector: a short jump and 55 AA) and holds, between them, hidden, system and
# read-only files, an empty file, names without an extension and of one letter,
# files that cross the staging buffer's 64 KiB windows, a deleted entry, a long
# name, a volume label, a subdirectory with a file in it (neither is captured),
# and a name whose first byte is stored as 05h (DOS shows it as E5h); f720's
# boot sector has no extended signature (type Standard), the others do. File
# contents are pseudo-random but the same on every run.

DISKETTES=(f360 f720 f1200 f1440 f2880 fempty)

diskette_kib() {
  case "$1" in
    f360) echo 360 ;;
    f720) echo 720 ;;
    f1200) echo 1200 ;;
    f1440 | fempty) echo 1440 ;;
    f2880) echo 2880 ;;
    *) echo "diskette_kib: no diskette named $1" >&2; return 1 ;;
  esac
}

# _diskette_file IMAGE DOSNAME SIZE SEED [ATTRIBUTES]: one root file of SIZE
# pseudo-random bytes; ATTRIBUTES as mattrib takes them (+h +s +r).
_diskette_file() {
  local image=$1 name=$2 size=$3 seed=$4 attributes=${5:-}
  local tmp
  tmp=$(mktemp)
  python3 -c 'import random, sys
sys.stdout.buffer.write(random.Random(int(sys.argv[2])).randbytes(int(sys.argv[1])))' "$size" "$seed" >"$tmp"
  mcopy -i "$image" -m "$tmp" "::$name"
  rm -f "$tmp"
  if [ -n "$attributes" ]; then
    # shellcheck disable=SC2086 # several attributes, one word each
    mattrib -i "$image" $attributes "::$name"
  fi
}

# _diskette_first_byte IMAGE NAME11 BYTE: sets the first byte of the root
# directory entry whose 11-byte name is NAME11 (e.g. "X05NAME TXT").
_diskette_first_byte() {
  python3 - "$@" <<'PY'
import struct, sys
path, name, byte = sys.argv[1], sys.argv[2].encode("ascii"), int(sys.argv[3], 0)
with open(path, "r+b") as f:
    boot = f.read(512)
    sector, reserved, fats, entries, fat_sectors = (struct.unpack_from("<H", boot, 11)[0],
        struct.unpack_from("<H", boot, 14)[0], boot[16], struct.unpack_from("<H", boot, 17)[0],
        struct.unpack_from("<H", boot, 22)[0])
    root = (reserved + fats * fat_sectors) * sector
    f.seek(root)
    table = f.read(entries * 32)
    for i in range(entries):
        if table[i * 32:i * 32 + 11] == name:
            f.seek(root + i * 32)
            f.write(bytes([byte]))
            break
    else:
        sys.exit(f"no root entry {name!r} in {path}")
PY
}

# make_diskette NAME IMAGE: writes the diskette NAME of the table to IMAGE.
make_diskette() {
  local name=$1 image=$2 kib
  kib=$(diskette_kib "$name") || return 1
  rm -f "$image"
  mkfs.fat -C -i 0C0FFEE0 -n "QVT $kib" "$image" "$kib" >/dev/null
  case "$name" in
    fempty)
      # Only a label, a subdirectory and a deleted entry: an image of the header alone.
      mmd -i "$image" ::EMPTYDIR
      _diskette_file "$image" GONE.TXT 100 1
      mdel -i "$image" ::GONE.TXT
      return 0
      ;;
  esac
  if [ "$name" = f720 ]; then
    # No extended boot signature: a DOS 3.3 style sector, captured as Standard.
    printf '\0' | dd of="$image" bs=1 seek=38 conv=notrunc status=none
  fi
  local scale=$((kib / 360)) # 1 to 8: bigger diskettes get bigger files
  _diskette_file "$image" IO.SYS $((22000 + kib)) 11 "+h +s +r"
  _diskette_file "$image" MSDOS.SYS $((30000 + kib)) 12 "+h +s"
  _diskette_file "$image" COMMAND.COM $((47000 + kib)) 13 "+r"
  _diskette_file "$image" EMPTY.DAT 0 14
  _diskette_file "$image" GONE.TXT 3000 15
  _diskette_file "$image" NOEXT 511 16
  _diskette_file "$image" A.B 1 17
  _diskette_file "$image" "A long file name.text" 2048 18
  mmd -i "$image" ::SUBDIR
  _diskette_file "$image" SUBDIR/INSIDE.TXT 5000 19
  _diskette_file "$image" X05NAME.TXT 777 20
  _diskette_first_byte "$image" "X05NAME TXT" 0x05
  # Files across 64 KiB windows: one just over a window, one of several.
  _diskette_file "$image" WINDOW.BIN 65537 21
  _diskette_file "$image" LARGE.BIN $((scale * 150000 - 60000)) 22 "+h"
  _diskette_file "$image" LAST.TXT 65535 23
  mdel -i "$image" ::GONE.TXT # last, so that no later file takes its entry: E5h between live ones
}
