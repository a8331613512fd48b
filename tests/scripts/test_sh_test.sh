#!/usr/bin/env bash
# scripts/test.sh in a scratch tree where every step is a stand-in: a small
# CMake project with the suite's options and one test, and step scripts that
# pass, skip or fail as each case asks. The test command must configure what
# it runs whatever the build directories' caches hold, fail when ctest finds
# no tests, and print its summary on every way out.
#
#   bash tests/scripts/test_sh_test.sh SOURCE_DIR
set -uo pipefail
root=${1:?usage: test_sh_test.sh SOURCE_DIR}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
tree=$work/tree
failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }

# scratch_tree [no-tests]: a fresh tree in $tree; with no-tests its project
# adds no test whatever QVT_TESTS says.
scratch_tree() {
  rm -rf "$tree"
  mkdir -p "$tree/scripts" "$tree/fuzz"
  cp "$root/scripts/test.sh" "$root/scripts/build.sh" "$tree/scripts/"
  local add_tests=QVT_TESTS
  [ "${1:-}" = no-tests ] && add_tests=FALSE
  cat >"$tree/CMakeLists.txt" <<CMAKE
cmake_minimum_required(VERSION 3.25)
project(scratch NONE)
option(QVT_TESTS "" ON)
option(QVT_SANITIZE "" OFF)
option(QVT_FUZZ "" OFF)
if($add_tests)
  enable_testing()
  add_test(NAME ran COMMAND \${CMAKE_COMMAND} -E touch \${CMAKE_SOURCE_DIR}/ran-sanitize-\${QVT_SANITIZE})
endif()
CMAKE
  # Each step script notes that it ran; QVT_STEP_FAIL names one that fails,
  # QVT_STEP_SKIP one that reports a skip as the DOS and netboot steps do.
  local step
  for step in scripts/setup_tests.sh scripts/test_dos.sh scripts/test_netboot.sh scripts/test_windows.sh \
              scripts/test_package.sh scripts/demo.sh fuzz/run.sh; do
    cat >"$tree/$step" <<'STEP'
name=${0#"$(dirname "$(dirname "$0")")/"}
echo "$name" >>"$(dirname "$0")/../steps"
if [ "${QVT_STEP_SKIP:-}" = "$name" ]; then echo "$name: skipped here" >>"$QVT_SKIPPED"; fi
if [ "${QVT_STEP_FAIL:-}" = "$name" ]; then exit 3; fi
exit 0
STEP
  done
}

# run_test_sh [VARIABLE=VALUE...]: runs the scratch tree's test.sh; its
# output in $work/out, its status in $status.
run_test_sh() {
  status=0
  (cd "$work" && env "$@" bash "$tree/scripts/test.sh") >"$work/out" 2>&1 || status=$?
}
# case_end: shows test.sh's output when the case found a fault.
shown=0
case_end() {
  if [ "$failures" != "$shown" ]; then
    sed 's/^/  | /' "$work/out" >&2
    shown=$failures
  fi
}

# 1. Configured as the demo leaves build/: the tests off in its cache.
scratch_tree
(cd "$tree" && bash scripts/build.sh -DQVT_TESTS=OFF) >/dev/null 2>&1 || fail "the scratch project does not configure"
run_test_sh QVT_STEP_SKIP=scripts/test_dos.sh
[ "$status" = 0 ] || fail "after the demo's configuration test.sh ended with $status"
[ -e "$tree/ran-sanitize-OFF" ] || fail "the tests in build/ did not run"
[ -e "$tree/ran-sanitize-ON" ] || fail "the tests in build-asan/ did not run"
for step in scripts/setup_tests.sh scripts/test_dos.sh scripts/test_netboot.sh scripts/test_windows.sh \
            fuzz/run.sh scripts/test_package.sh scripts/demo.sh; do
  grep -qx "$step" "$tree/steps" 2>/dev/null || fail "test.sh did not run $step"
done
grep -q "scripts/test_dos.sh: skipped here" "$work/out" || fail "the summary does not name the skip"
case_end

# 2. A project whose tests are gone: ctest finding none is a failure.
scratch_tree no-tests
run_test_sh
[ "$status" != 0 ] || fail "test.sh passed though ctest found no tests"
grep -q "FAILED in step: unit tests" "$work/out" || fail "no summary naming the unit tests as failed"
case_end

# 3. A failing step ends the run there, with the summary of what ran, what
# was skipped and what failed.
scratch_tree
run_test_sh QVT_STEP_SKIP=scripts/test_dos.sh QVT_STEP_FAIL=scripts/test_netboot.sh
[ "$status" != 0 ] || fail "test.sh passed though the netboot step failed"
grep -qx "scripts/test_windows.sh" "$tree/steps" && fail "test.sh went on past the failed netboot step"
grep -q "FAILED in step: netboot" "$work/out" || fail "no summary naming the failed step"
grep -q "^test.sh: ran: setup build unit tests dos$" "$work/out" || fail "the summary does not say what ran"
grep -q "scripts/test_dos.sh: skipped here" "$work/out" || fail "the summary does not name the skip"
case_end

[ "$failures" = 0 ] && echo "test_sh_test.sh: all cases passed"
[ "$failures" = 0 ]
