#!/usr/bin/env bash
# Prints the directory of the FreeDOS files the DOS tests boot (KERNEL.SYS,
# COMMAND.COM, bootsect.bin): $QVT_FREEDOS_DIR when it is set, otherwise
# shared/dos/freedos beside the repository. The project neither copies nor
# ships them; README.md ("DOS") says which ones to fetch.
#
#   fd=$(bash tests/dos/freedos_dir.sh)
#
# Exit status 0 with the directory on stdout; 1, with what is missing where on
# stderr, when any of the three files is not there.
set -euo pipefail

# The checkout itself, also when the suite runs in a view of it (tests/suites/suite.cmake).
root=$(cd -P "$(dirname "$0")/../.." && pwd)
dir=${QVT_FREEDOS_DIR:-$(cd "$root/.." && pwd)/shared/dos/freedos}

missing=()
for f in KERNEL.SYS COMMAND.COM bootsect.bin; do
  [ -f "$dir/$f" ] || missing+=("$f")
done
if [ ${#missing[@]} -gt 0 ]; then
  from="beside the repository"
  [ -z "${QVT_FREEDOS_DIR:-}" ] || from="in \$QVT_FREEDOS_DIR"
  echo "no FreeDOS ${missing[*]} in $dir ($from)" >&2
  exit 1
fi
echo "$dir"
