#!/usr/bin/env bash
# Builds the capture fuzzer in build-fuzz/ (clang) and fuzzes over fresh seed
# diskettes (fuzz/make_seeds.sh) and the corpus build-fuzz/CORPUS. The fuzzer
# runs inside build-fuzz/, since libFuzzer writes what it makes into its
# current directory: the job logs (fuzz-N.log, with -jobs) and the inputs
# that fail (crash-*, timeout-*, leak-*). With -jobs the logs of a failed run
# are shown.
#
#   bash fuzz/run.sh CORPUS [libFuzzer flags...]
#   bash fuzz/run.sh corpus -jobs=6 -workers=6 -max_total_time=1800
set -euo pipefail
cd "$(dirname "$0")/.."
corpus=${1:?usage: fuzz/run.sh CORPUS [libFuzzer flags...]}
shift
CC=clang CXX=clang++ cmake -S . -B build-fuzz -DQVT_FUZZ=ON -DQVT_TESTS=OFF -DQVT_SANITIZE=OFF >/dev/null
cmake --build build-fuzz --target fuzz_capture -j"$(nproc)"
rm -rf build-fuzz/seeds
bash fuzz/make_seeds.sh build-fuzz/seeds >/dev/null
mkdir -p "build-fuzz/$corpus"

cd build-fuzz
rm -f fuzz-*.log
status=0
./fuzz_capture -timeout=5 -dict=../fuzz/fat.dict "$@" "$corpus" seeds || status=$?
if [ "$status" != 0 ]; then
  for log in fuzz-*.log; do
    [ -e "$log" ] || continue
    echo "--- build-fuzz/$log (its end)" >&2
    tail -n 40 "$log" >&2
  done
fi
exit "$status"
