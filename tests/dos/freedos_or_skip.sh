# Sourced by the scripts whose suites boot FreeDOS (scripts/test_dos.sh,
# scripts/test_netboot.sh): finds the FreeDOS files or decides the skip.
#
#   source tests/dos/freedos_or_skip.sh
#   if freedos_or_skip SCRIPT "SUITES"; then ...; fi   # SUITES: what the skip names
#   report_skip SCRIPT                                  # at the end, when skipped
#
# freedos_or_skip exports QVT_FREEDOS_DIR and returns 0 when the files are
# there. Without them it sets skip_note, which report_skip says on stderr and
# adds to the file $QVT_SKIPPED names (under CI=true the suite's runner,
# tests/suites/run_suite.sh, fails the suite for it), and returns 1.

skip_note=

freedos_or_skip() {
  local suites=$2 fd  # $1, the script, is named by report_skip
  if fd=$(bash tests/dos/freedos_dir.sh 2>&1); then
    export QVT_FREEDOS_DIR=$fd
    return 0
  fi
  skip_note="SKIPPED $suites: they boot FreeDOS, and there is $fd.
  To run them, fetch the FreeDOS kernel, shell and boot sector (README.md, \"DOS\") into
  ../shared/dos/freedos beside the repository, or name their directory in QVT_FREEDOS_DIR."
  return 1
}

report_skip() {
  [ -n "$skip_note" ] || return 0
  echo "$1: $skip_note" >&2
  [ -z "${QVT_SKIPPED:-}" ] || printf '%s\n' "$skip_note" >>"$QVT_SKIPPED"
}
