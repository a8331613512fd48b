#!/usr/bin/env bash
# Installs, builds and runs the whole test suite.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup_tests.sh
bash scripts/build.sh
ctest --test-dir build --output-on-failure -j"$(nproc)"
# Suites that cannot run here (no FreeDOS files) are named again at the end.
skipped=$(mktemp)
trap 'rm -f "$skipped"' EXIT
QVT_SKIPPED=$skipped bash scripts/test_dos.sh  # QVTBOOT.COM on FreeDOS (Bochs), DOSBox-X and QEMU
QVT_SKIPPED=$skipped bash scripts/test_netboot.sh  # qvtpxe.0 booting diskless QEMU PCs, also through dnsmasq
bash scripts/test_windows.sh  # qvtboot.exe under wine

# --- Sanitizers and fuzzing ---------------------------------------------------
# The whole suite again under AddressSanitizer and UndefinedBehaviorSanitizer
# (any report fails its test), then a minute of fuzzing the capture over real
# seed diskettes; a crash, a hang, a leak or a sanitizer report fails the
# script and leaves the input in build-fuzz/ (crash-*, timeout-*, leak-*).
cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQVT_SANITIZE=ON >/dev/null
cmake --build build-asan -j"$(nproc)"
ctest --test-dir build-asan --output-on-failure -j"$(nproc)"
if command -v clang++ >/dev/null; then
  CC=clang CXX=clang++ cmake -S . -B build-fuzz -DQVT_FUZZ=ON -DQVT_TESTS=OFF >/dev/null
  cmake --build build-fuzz --target fuzz_capture -j"$(nproc)"
  rm -rf build-fuzz/seeds
  bash fuzz/make_seeds.sh build-fuzz/seeds >/dev/null
  mkdir -p build-fuzz/ci-corpus
  build-fuzz/fuzz_capture -max_total_time=60 -timeout=5 -dict=fuzz/fat.dict -print_final_stats=1 \
    -artifact_prefix=build-fuzz/ build-fuzz/ci-corpus build-fuzz/seeds
fi

# --- The Debian package ------------------------------------------------------
bash scripts/test_package.sh

if [ -s "$skipped" ]; then
  echo
  echo "test.sh: everything that ran passed, but not everything ran:"
  cat "$skipped"
fi
