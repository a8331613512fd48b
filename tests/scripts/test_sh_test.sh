#!/usr/bin/env bash
# scripts/test.sh in a scratch tree where every suite is a stand-in: a small
# CMake project with the suite's options, one unit test, and the suites as
# ctest tests (tests/suites/suite.cmake) whose scripts pass, skip or fail as
# each case asks; the sanitizer suite is the real scripts/test_sanitize.sh.
# The test command must configure what it runs whatever the build
# directories' caches hold, fail when ctest finds no tests, show a suite that
# could not run as skipped, and print its summary on every way out.
#
#   bash tests/scripts/test_sh_test.sh SOURCE_DIR
set -uo pipefail
root=${1:?usage: test_sh_test.sh SOURCE_DIR}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
tree=$work/tree
failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }

stand_ins=(scripts/setup_tests.sh scripts/test_dos.sh scripts/test_netboot.sh scripts/test_windows.sh
           scripts/test_package.sh fuzz/run.sh)

# scratch_tree [no-tests]: a fresh tree in $tree; with no-tests its project
# adds no test whatever QVT_TESTS says.
scratch_tree() {
  rm -rf "$tree"
  mkdir -p "$tree/scripts" "$tree/fuzz" "$tree/tests/suites"
  cp "$root/scripts/test.sh" "$root/scripts/build.sh" "$root/scripts/test_sanitize.sh" "$tree/scripts/"
  cp "$root/tests/suites/run_suite.sh" "$root/tests/suites/suite.cmake" "$tree/tests/suites/"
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
  foreach(program qvtboot qvtimage)
    add_executable(\${program} IMPORTED)
    set_target_properties(\${program} PROPERTIES IMPORTED_LOCATION \${CMAKE_BINARY_DIR}/\${program})
  endforeach()
  add_test(NAME ran COMMAND \${CMAKE_COMMAND} -E touch \${CMAKE_SOURCE_DIR}/ran-sanitize-\${QVT_SANITIZE})
  set_tests_properties(ran PROPERTIES LABELS unit)
  include(tests/suites/suite.cmake)
  qvt_suite(Suite.DOS LABEL dos TIMEOUT 60 COMMAND bash scripts/test_dos.sh)
  qvt_suite(Suite.Netboot LABEL netboot TIMEOUT 60 COMMAND bash scripts/test_netboot.sh)
  qvt_suite(Suite.Windows LABEL windows TIMEOUT 60 COMMAND bash scripts/test_windows.sh)
  qvt_suite(Suite.Sanitizers LABEL sanitize TIMEOUT 120 COMMAND bash scripts/test_sanitize.sh)
  qvt_suite(Suite.Fuzzing LABEL fuzz TIMEOUT 60 COMMAND bash fuzz/run.sh)
  qvt_suite(Suite.Package LABEL package TIMEOUT 60 COMMAND bash scripts/test_package.sh)
  qvt_suite(Suite.Absent LABEL absent TIMEOUT 60 OPTIONS --need qvt-no-such-command
    COMMAND bash scripts/test_package.sh)
endif()
CMAKE
  # Each stand-in notes that it ran, with the qvtboot it was given;
  # QVT_STEP_FAIL names one that fails, QVT_STEP_77 one that fails with
  # status 77, QVT_STEP_SKIP one that reports a skip as the DOS and netboot
  # suites do.
  local step
  for step in "${stand_ins[@]}"; do
    cat >"$tree/$step" <<'STEP'
name=${0#"$(dirname "$(dirname "$0")")/"}
echo "$name" >>"$(dirname "$0")/../steps"
echo "$name ${QVTBOOT:-}" >>"$(dirname "$0")/../programs"
if [ "${QVT_STEP_SKIP:-}" = "$name" ]; then echo "$name: skipped here" >>"$QVT_SKIPPED"; fi
if [ "${QVT_STEP_FAIL:-}" = "$name" ]; then exit 3; fi
if [ "${QVT_STEP_77:-}" = "$name" ]; then exit 77; fi
exit 0
STEP
  done
}

# run_test_sh [VARIABLE=VALUE...]: runs the scratch tree's test.sh; its
# output in $work/out, its status in $status.
run_test_sh() {
  status=0
  (cd "$work" && env -u CI "$@" bash "$tree/scripts/test.sh") >"$work/out" 2>&1 || status=$?
}
# in_summary LABEL PATTERN: PATTERN (grep -E) is on a line of the summary's
# part LABEL ("skipped:", "failed tests:").
in_summary() {
  awk -v label="test.sh: $1" '$0 == label { on = 1; next } /^test\.sh: / { on = 0 } on' "$work/out" | grep -qE "$2"
}
# case_end: shows test.sh's output when the case found a fault.
shown=0
case_end() {
  if [ "$failures" != "$shown" ]; then
    sed 's/^/  | /' "$work/out" >&2
    shown=$failures
  fi
}

# 1. Configured as the demo leaves build/: the tests off in its cache. The
# DOS suite skips a part of itself, one suite lacks what it needs.
scratch_tree
(cd "$tree" && bash scripts/build.sh -DQVT_TESTS=OFF) >/dev/null 2>&1 || fail "the scratch project does not configure"
run_test_sh QVT_STEP_SKIP=scripts/test_dos.sh
[ "$status" = 0 ] || fail "after the demo's configuration test.sh ended with $status"
[ -e "$tree/ran-sanitize-OFF" ] || fail "the tests in build/ did not run"
# The suites build in build/'s view of the tree, never in the tree itself.
[ -e "$tree/build/suites/ran-sanitize-ON" ] || fail "the tests in build/suites/build-asan/ did not run"
[ -d "$tree/build/suites/build-asan" ] || fail "the sanitizer suite did not build in build/suites/build-asan/"
[ ! -e "$tree/build-asan" ] || fail "the sanitizer suite built inside the source tree"
for step in "${stand_ins[@]}"; do
  grep -qx "$step" "$tree/steps" 2>/dev/null || fail "test.sh did not run $step"
done
grep -v "^scripts/setup_tests.sh " "$tree/programs" | grep -vqx ".* $tree/build/qvtboot" &&
  fail "a suite was not given build/'s qvtboot: $(cat "$tree/programs")"
in_summary skipped: "scripts/test_dos.sh: skipped here" || fail "the summary does not name the DOS suite's own skip"
in_summary skipped: "Suite\.DOS \(Skipped\)" || fail "the summary does not show the DOS suite as skipped in ctest"
in_summary skipped: "SKIPPED Suite\.Absent: there is no qvt-no-such-command" ||
  fail "the summary does not say what the skipped suite lacks"
in_summary skipped: "Suite\.Netboot" && fail "the summary names a suite that ran whole as skipped"
grep -q "^test.sh: everything that ran passed, but not everything ran$" "$work/out" ||
  fail "the summary does not say that not everything ran"
case_end

# 2. A project whose tests are gone: ctest finding none is a failure.
scratch_tree no-tests
run_test_sh
[ "$status" != 0 ] || fail "test.sh passed though ctest found no tests"
grep -q "FAILED in step: ctest" "$work/out" || fail "no summary naming ctest as failed"
case_end

# 3. A failing suite fails the run, after every other suite has run, with
# the summary of what ran, what was skipped and which tests failed.
scratch_tree
run_test_sh QVT_STEP_SKIP=scripts/test_dos.sh QVT_STEP_FAIL=scripts/test_netboot.sh
[ "$status" != 0 ] || fail "test.sh passed though the netboot suite failed"
grep -qx "scripts/test_package.sh" "$tree/steps" || fail "the failed netboot suite kept the package suite from running"
grep -q "FAILED in step: ctest" "$work/out" || fail "no summary naming the failed step"
in_summary "failed tests:" "Suite\.Netboot \(Failed\)" || fail "the summary does not name the failed test"
in_summary "failed tests:" "Suite\.(DOS|Windows)" && fail "the summary names a suite that passed as failed"
grep -q "^test.sh: ran: setup build$" "$work/out" || fail "the summary does not say what ran"
in_summary skipped: "scripts/test_dos.sh: skipped here" || fail "the summary does not name the skip"
case_end

# 4. Under CI=true a suite that lacks what it needs fails instead, so does
# one that skipped a part of itself, and a suite's own status 77 is a
# failure, never a skip.
scratch_tree
run_test_sh CI=true QVT_STEP_77=scripts/test_windows.sh QVT_STEP_SKIP=scripts/test_dos.sh
[ "$status" != 0 ] || fail "test.sh passed under CI=true though a suite could not run"
in_summary "failed tests:" "Suite\.Absent \(Failed\)" || fail "under CI=true the suite that could not run is not failed"
in_summary "failed tests:" "Suite\.Windows \(Failed\)" || fail "a suite ending with status 77 is not failed"
in_summary "failed tests:" "Suite\.DOS \(Failed\)" || fail "under CI=true the suite that skipped a part of itself is not failed"
case_end

[ "$failures" = 0 ] && echo "test_sh_test.sh: all cases passed"
[ "$failures" = 0 ]
