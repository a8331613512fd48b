#!/usr/bin/env bash
# Installs, builds and runs the whole test suite.
#
# Each build directory is configured here with every option it is tested
# with, whatever an earlier command (scripts/demo.sh turns the tests off in
# build/) left in its cache, and ctest fails when it finds no tests. The
# summary (the steps that ran, what was skipped, the step that failed) is
# printed on every way out, also when a step fails or the run is stopped.
set -euo pipefail
cd "$(dirname "$0")/.."

# Suites that cannot run here (no FreeDOS files, no clang) are named again at the end.
skipped=$(mktemp)
ran=()
current=""
summary() {
  local status=$?
  trap - EXIT INT TERM HUP
  echo
  echo "test.sh: ran: ${ran[*]:-nothing}"
  if [ -s "$skipped" ]; then
    echo "test.sh: skipped:"
    cat "$skipped"
  fi
  if [ "$status" != 0 ]; then
    echo "test.sh: FAILED in step: $current (status $status)" >&2
  elif [ -s "$skipped" ]; then
    echo "test.sh: everything that ran passed, but not everything ran"
  else
    echo "test.sh: everything passed"
  fi
  rm -f "$skipped"
  exit "$status"
}
trap summary EXIT
trap 'exit 130' INT TERM HUP

# step NAME COMMAND...: runs one step; set -e ends the script at a failing one.
step() {
  current=$1
  shift
  "$@"
  ran+=("$current")
}

# The files outside git's view before the run: the run may add none.
in_git=false
git rev-parse --is-inside-work-tree >/dev/null 2>&1 && in_git=true
untracked() { git ls-files --others --exclude-standard; }
untracked_before=""
if $in_git; then untracked_before=$(untracked); fi

step setup bash scripts/setup_tests.sh
step build bash scripts/build.sh -DQVT_TESTS=ON -DQVT_SANITIZE=OFF -DQVT_FUZZ=OFF
step "unit tests" ctest --test-dir build --output-on-failure --no-tests=error -j"$(nproc)"
step dos env QVT_SKIPPED="$skipped" bash scripts/test_dos.sh  # QVTBOOT.COM on FreeDOS (Bochs), DOSBox-X and QEMU
step netboot env QVT_SKIPPED="$skipped" bash scripts/test_netboot.sh  # qvtpxe.0 booting diskless QEMU PCs, also through dnsmasq
step windows bash scripts/test_windows.sh  # qvtboot.exe under wine

# --- Sanitizers and fuzzing ---------------------------------------------------
# The whole suite again under AddressSanitizer and UndefinedBehaviorSanitizer
# (any report fails its test), then a minute of fuzzing the capture over real
# seed diskettes in two jobs; a crash, a hang, a leak or a sanitizer report
# fails the script and leaves the input in build-fuzz/ (crash-*, timeout-*,
# leak-*).
sanitizers() {
  cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQVT_TESTS=ON -DQVT_SANITIZE=ON -DQVT_FUZZ=OFF >/dev/null
  cmake --build build-asan -j"$(nproc)"
  ctest --test-dir build-asan --output-on-failure --no-tests=error -j"$(nproc)"
}
step sanitizers sanitizers
if command -v clang++ >/dev/null; then
  step fuzzing bash fuzz/run.sh ci-corpus -jobs=2 -workers=2 -max_total_time=60 -print_final_stats=1
else
  echo "fuzzing: no clang++ (scripts/setup_tests.sh installs it)" >>"$skipped"
fi

# --- The Debian package ------------------------------------------------------
step package bash scripts/test_package.sh

step demo bash scripts/demo.sh  # the README's first command: a diskless PC boots the captured sample

# --- What the run left ---------------------------------------------------------
# Everything the suite makes belongs in the git-ignored build directories.
tree_left() {
  $in_git || return 0
  local left
  left=$(comm -13 <(echo "$untracked_before") <(untracked))
  if [ -n "$left" ]; then
    echo "test.sh: the run left files outside the build directories:" >&2
    echo "$left" >&2
    return 1
  fi
}
step "clean tree" tree_left
