#!/usr/bin/env bash
# scripts/package.sh on a system without dpkg-dev: it says what it lacks and
# how to get it, before it builds anything, instead of failing halfway with
# "command not found" (status 127).
set -uo pipefail
source_dir=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# A PATH with every command the script may use, but dpkg-dev's.
mkdir "$work/bin"
for tool in bash dirname rm ls cmake cpack nproc env; do
  found=$(command -v "$tool") && ln -s "$found" "$work/bin/$tool"
done
cp -r "$source_dir/scripts" "$work/tree-scripts"
mkdir "$work/tree" && mv "$work/tree-scripts" "$work/tree/scripts"
status=0
out=$(cd "$work" && PATH="$work/bin" bash "$work/tree/scripts/package.sh" 2>&1) || status=$?
failures=0
[ "$status" = 1 ] || { echo "FAIL: status $status, not 1: $out"; failures=1; }
[[ $out == *"dpkg-buildflags dpkg-shlibdeps not found"*"dpkg-dev"*"scripts/setup.sh"* ]] ||
  { echo "FAIL: the message does not name dpkg-dev and scripts/setup.sh: $out"; failures=1; }
[ ! -e "$work/tree/build-deb" ] || { echo "FAIL: a build was begun"; failures=1; }
grep -q '^ *dpkg-dev ' "$source_dir/scripts/setup.sh" || { echo "FAIL: scripts/setup.sh does not install dpkg-dev"; failures=1; }
[ "$failures" = 0 ] && echo "package.sh: names what it lacks"
exit "$failures"
