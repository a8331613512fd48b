#!/usr/bin/env bash
# Installs what qvtboot needs to build and to run scripts/demo.sh on Debian 12,
# if it is missing; scripts/setup_tests.sh adds what the tests need.
#
#   bash scripts/setup.sh [PACKAGE]...
#
# Further Debian packages named as arguments are installed with them.
set -euo pipefail

packages=(
  g++ cmake make                              # the build (Linux and DOS)
  dpkg-dev                                    # the Debian package (scripts/package.sh): build flags, dependencies
  dosfstools mtools syslinux syslinux-common  # the demo's bootable diskette
  qemu-system-x86 ipxe-qemu python3          # the demo's diskless PC: QEMU, its network ROM, the screen reader
  "$@"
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
