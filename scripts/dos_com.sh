# Sourced by scripts/test_dos.sh and scripts/test_netboot.sh from the
# repository's root: $QVT_DOS_COM, exported, names the QVTBOOT.COM to test;
# unless it names one already, QVTBOOT.COM is built in build-dos/ (the DOS
# build's one command).
if [ -z "${QVT_DOS_COM:-}" ]; then
  cmake -S . -B build-dos --no-warn-unused-cli -DCMAKE_TOOLCHAIN_FILE=cmake/dos.cmake >/dev/null
  cmake --build build-dos -j"$(nproc)"
  QVT_DOS_COM=$PWD/build-dos/QVTBOOT.COM
fi
export QVT_DOS_COM
