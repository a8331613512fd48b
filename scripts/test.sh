#!/usr/bin/env bash
# Installs, builds and runs the whole test suite: every suite is a ctest test
# of build/ (doc/contributing.md), and ctest runs them all, in parallel.
#
# build/ is configured here with every option it is tested with, whatever an
# earlier command (scripts/demo.sh turns the tests off in build/) left in its
# cache, and ctest fails when it finds no tests. The summary (the steps that
# ran, what was skipped and why, the tests and the step that failed) is
# printed on every way out, also when a step fails or the run is stopped.
# $CTEST_PARALLEL_LEVEL sets how many tests run at once (default: one a CPU).
set -euo pipefail
cd "$(dirname "$0")/.."

# Why suites could not run here (no FreeDOS files, no clang...), from the
# suites themselves (tests/suites/run_suite.sh); ctest's own record of the run.
skipped=$(mktemp)
ctest_log=$(mktemp)
ran=()
current=""
# ctest_list HEADING: the tests ctest lists under HEADING at the end of its run.
ctest_list() {
  awk -v heading="$1" '$0 == heading { on = 1; next } on && /^[ \t]/ { print; next } { on = 0 }' "$ctest_log"
}
summary() {
  local status=$?
  trap - EXIT INT TERM HUP
  local not_run failed
  not_run=$(ctest_list "The following tests did not run:")
  failed=$(ctest_list "The following tests FAILED:")
  echo
  echo "test.sh: ran: ${ran[*]:-nothing}"
  if [ -n "$not_run" ] || [ -s "$skipped" ]; then
    echo "test.sh: skipped:"
    [ -z "$not_run" ] || echo "$not_run"
    cat "$skipped"
  fi
  if [ -n "$failed" ]; then
    echo "test.sh: failed tests:" >&2
    echo "$failed" >&2
  fi
  if [ "$status" != 0 ]; then
    echo "test.sh: FAILED in step: $current (status $status)" >&2
  elif [ -n "$not_run" ] || [ -s "$skipped" ]; then
    echo "test.sh: everything that ran passed, but not everything ran"
  else
    echo "test.sh: everything passed"
  fi
  rm -f "$skipped" "$ctest_log"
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

# Everything: the unit and end-to-end tests, and the suites of
# tests/CMakeLists.txt (DOS, network boot, Windows, sanitizers, fuzzing, the
# package), each building what it needs in a build directory of its own, in
# build/suites/ (tests/suites/suite.cmake).
run_ctest() {
  QVT_SKIPPED=$skipped ctest --test-dir build --output-on-failure --no-tests=error \
    -j"${CTEST_PARALLEL_LEVEL:-$(nproc)}" 2>&1 | tee "$ctest_log"
}

step setup bash scripts/setup_tests.sh
step build bash scripts/build.sh -DQVT_TESTS=ON -DQVT_SANITIZE=OFF -DQVT_FUZZ=OFF
step ctest run_ctest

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
