#!/usr/bin/env bash
# Installs what qvtboot needs to build and test on Debian 12, if it is missing.
set -euo pipefail

packages=(
  g++ cmake make libgtest-dev   # build and unit tests
  dosfstools mtools syslinux syslinux-common  # real diskette images
  tmux                          # the screen in a real terminal
  clang libclang-rt-14-dev      # fuzzing and sanitizers
  util-linux procps time            # mount and prlimit, ps, /usr/bin/time for the benchmark
  e2fsprogs                         # ext4 for the disk that fills at the flush
  qemu-system-x86 python3 man-db    # a restored diskette booted; JSON and manual pages checked
  dpkg-dev file lintian dpkg-repack  # the Debian package: shlibdeps, its check, a found one kept
)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "Installing: ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
