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

# _diskette_files DIR NAME=SIZE...: writes each file NAME of SIZE pseudo-random
# bytes into DIR (one python3 start for all: each start costs up to 0.2 s).
_diskette_files() {
  python3 - "$@" <<'PY'
import os, random, sys
directory = sys.argv[1]
for seed, spec in enumerate(sys.argv[2:], start=1):
    name, size = spec.rsplit("=", 1)
    os.makedirs(os.path.dirname(os.path.join(directory, name)), exist_ok=True)
    with open(os.path.join(directory, name), "wb") as f:
        f.write(random.Random(seed * 7919 + int(size)).randbytes(int(size)))
PY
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
  local name=$1 image kib
  image=$(realpath -m "$2")
  kib=$(diskette_kib "$name") || return 1
  rm -f "$image"
  mkfs.fat -C -i 0C0FFEE0 -n "QVT $kib" "$image" "$kib" >/dev/null || return 1
  case "$name" in
    fempty)
      # Only a label, a subdirectory and a deleted entry: an image of the header alone.
      mmd -i "$image" ::EMPTYDIR || return 1
      echo gone | mcopy -i "$image" - ::GONE.TXT || return 1
      mdel -i "$image" ::GONE.TXT || return 1
      return 0
      ;;
  esac
  if [ "$name" = f720 ]; then
    # No extended boot signature: a DOS 3.3 style sector, captured as Standard.
    printf '\0' | dd of="$image" bs=1 seek=38 conv=notrunc status=none
  fi
  local scale=$((kib / 360)) # 1 to 8: bigger diskettes get bigger files
  local files
  files=$(mktemp -d)
  _diskette_files "$files" IO.SYS=$((22000 + kib)) MSDOS.SYS=$((30000 + kib)) COMMAND.COM=$((47000 + kib)) \
    EMPTY.DAT=0 GONE.TXT=3000 NOEXT=511 A.B=1 "A long file name.text=2048" SUBDIR/INSIDE.TXT=5000 \
    X05NAME.TXT=777 WINDOW.BIN=65537 LARGE.BIN=$((scale * 150000 - 60000)) LAST.TXT=65535 || return 1
  (
    cd "$files"
    # In this order in the root directory; WINDOW.BIN is just over one 64 KiB
    # window, LARGE.BIN spans several, LAST.TXT is one byte short of one.
    mcopy -m -i "$image" IO.SYS MSDOS.SYS COMMAND.COM EMPTY.DAT GONE.TXT NOEXT A.B "A long file name.text" :: || return 1
    mmd -i "$image" ::SUBDIR || return 1
    mcopy -m -i "$image" SUBDIR/INSIDE.TXT ::SUBDIR/ || return 1
    mcopy -m -i "$image" X05NAME.TXT WINDOW.BIN LARGE.BIN LAST.TXT :: || return 1
  ) || { rm -rf "$files"; return 1; }
  rm -rf "$files"
  mattrib -i "$image" +h +s +r ::IO.SYS || return 1
  mattrib -i "$image" +h +s ::MSDOS.SYS || return 1
  mattrib -i "$image" +r ::COMMAND.COM || return 1
  mattrib -i "$image" +h ::LARGE.BIN || return 1
  _diskette_first_byte "$image" "X05NAME TXT" 0x05 || return 1
  mdel -i "$image" ::GONE.TXT || return 1 # last, so that no later file takes its entry: E5h between live ones
}
