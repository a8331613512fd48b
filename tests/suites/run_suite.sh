#!/usr/bin/env bash
# Runs one suite as a ctest test (tests/suites/suite.cmake). A suite that
# could not run here, or skipped part of itself (the FreeDOS suites without
# their files), ends with status 77, which ctest shows as skipped; why is added
# to the file $QVT_SKIPPED names, which scripts/test.sh prints at its end.
# Under CI=true nothing is skipped: CI must run every suite whole, so what
# would be a skip fails the suite. That rule lives here alone.
#
#   bash tests/suites/run_suite.sh NAME [--root] [--need COMMAND]... -- COMMAND...
#
# --root and --need name what the suite needs; without it the suite is
# skipped. COMMAND notes its own skips, one a line, in a file of its own
# $QVT_SKIPPED, passed on.
set -uo pipefail
skipped_status=77

name=${1:?usage: run_suite.sh NAME [--root] [--need COMMAND]... -- COMMAND...}
shift
needs_root=false
needs=()
while [ $# -gt 0 ]; do
  case $1 in
    --root) needs_root=true ;;
    --need) needs+=("${2:?--need takes a command}"); shift ;;
    --) shift; break ;;
    *) echo "run_suite.sh: unknown option $1" >&2; exit 2 ;;
  esac
  shift
done
[ $# -gt 0 ] || { echo "run_suite.sh: no command for $name" >&2; exit 2; }

note() { [ -z "${QVT_SKIPPED:-}" ] || printf '%s\n' "$1" >>"$QVT_SKIPPED"; }
ci_must_run() { [ "${CI:-}" = true ]; }

missing=""
if $needs_root && [ "$(id -u)" != 0 ]; then missing="it runs only as root"; fi
for command in ${needs[@]+"${needs[@]}"}; do
  command -v "$command" >/dev/null || missing="there is no $command (scripts/setup_tests.sh installs it)"
done
if [ -n "$missing" ]; then
  if ci_must_run; then
    echo "$name: CI=true, so it must run, but $missing" >&2
    exit 1
  fi
  echo "SKIPPED $name: $missing"
  note "SKIPPED $name: $missing"
  exit "$skipped_status"
fi

own=$(mktemp)
trap 'rm -f "$own"' EXIT
status=0
QVT_SKIPPED=$own "$@" || status=$?
# The suite's own 77 is a failure, not a skip: only its notes make one.
[ "$status" = "$skipped_status" ] && status=1
if [ -s "$own" ]; then
  if ci_must_run; then
    echo "$name: CI=true, so it must run whole, but it skipped:" >&2
    cat "$own" >&2
    status=1
  else
    [ -z "${QVT_SKIPPED:-}" ] || cat "$own" >>"$QVT_SKIPPED"
    [ "$status" = 0 ] && status=$skipped_status
  fi
fi
exit "$status"
