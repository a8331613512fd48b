#!/usr/bin/env bash
# The Windows build's tests: builds qvtboot.exe and qvtimage.exe
# (build-windows/, the README's command, cmake/windows.cmake) and their ZIP
# with QVTBOOT.COM and qvtpxe.0 (equal to build-dos/'s and build-pxe/'s),
# then runs them under wine against the Linux build in build/
# (tests/platform/windows/): the diskette table byte for byte, the statuses,
# the screen; qvtimage.exe's listings, verify, extract, restore and create. A second
# build from scratch in build-windows-again/ must give the same .exe files and
# ZIP, byte for byte. The wine prefix is made once, in
# build-windows/wine-work/prefix, and kept.
#
#   bash scripts/test_windows.sh
#
# $QVTBOOT and $QVTIMAGE name another Linux build's programs.
set -euo pipefail
cd "$(dirname "$0")/.."

export QVTBOOT=${QVTBOOT:-$PWD/build/qvtboot}
export QVTIMAGE=${QVTIMAGE:-$PWD/build/qvtimage}
for program in "$QVTBOOT" "$QVTIMAGE"; do
  [ -x "$program" ] || { echo "test_windows.sh: no Linux build at $program: run scripts/build.sh first" >&2; exit 1; }
done
build_windows() {
  cmake -S . -B "$1" -DCMAKE_TOOLCHAIN_FILE=cmake/windows.cmake >/dev/null
  cmake --build "$1" -j"$(nproc)"
  (cd "$1" && rm -f ./*.zip && cpack -G ZIP >/dev/null)
}
build_windows build-windows
rm -rf build-windows-again
build_windows build-windows-again >/dev/null
zip=$(cd build-windows && echo qvtboot-*-windows-x64.zip)
for f in $(cd build-windows && echo ./*.exe) "$zip"; do
  cmp "build-windows/$f" "build-windows-again/$f" ||
    { echo "test_windows.sh: two builds gave different $f" >&2; exit 1; }
done
echo "test_windows.sh: two builds gave the same .exe files and ZIP"
# The ZIP's DOS and boot programs, made by sub-builds of build-windows, are
# those of their own one-command builds, byte for byte.
source scripts/dos_com.sh >/dev/null
cmake -S . -B build-pxe --no-warn-unused-cli -DCMAKE_TOOLCHAIN_FILE=cmake/netboot.cmake >/dev/null
cmake --build build-pxe -j8 >/dev/null
cmp build-windows/real-mode/dos/QVTBOOT.COM "$QVT_DOS_COM" ||
  { echo "test_windows.sh: the ZIP's QVTBOOT.COM is not $QVT_DOS_COM" >&2; exit 1; }
cmp build-windows/real-mode/netboot/qvtpxe.0 build-pxe/qvtpxe.0 ||
  { echo "test_windows.sh: the ZIP's qvtpxe.0 is not build-pxe/qvtpxe.0" >&2; exit 1; }

python3 tests/platform/windows/windows_test.py --exe build-windows/qvtboot.exe --qvtboot "$QVTBOOT" \
  --work build-windows/wine-work
python3 tests/platform/windows/qvtimage_windows_test.py --exe build-windows/qvtimage.exe --qvtboot "$QVTBOOT" \
  --qvtimage "$QVTIMAGE" --work build-windows/wine-work
