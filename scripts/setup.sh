#!/usr/bin/env bash
# Installs what qvtboot needs to build and test on Debian 12, if it is missing.
set -euo pipefail

packages=(
  g++ cmake make libgtest-dev   # build and unit tests
  dosfstools mtools syslinux syslinux-common  # real diskette images
  tmux                          # the screen in a real terminal
  bochs bochs-sdl bochsbios vgabios # FreeDOS under Bochs for the DOS build's tests
  clang libclang-rt-14-dev      # fuzzing and sanitizers
  util-linux procps time            # mount and prlimit, ps, /usr/bin/time for the benchmark
  e2fsprogs                         # ext4 for the disk that fills at the flush; chattr
  qemu-system-x86 python3 man-db    # a restored diskette booted; JSON and manual pages checked
  dpkg-dev file lintian dpkg-repack  # the Debian package: shlibdeps, its check, a found one kept
  python3-pil fonts-dejavu-core     # a terminal rendered for the README's pictures (doc/screens)
  g++-mingw-w64-x86-64 wine wine64  # the Windows build, cross-built and run under wine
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

# DOSBox-X for the DOS build's tests and benchmark: the npm package "emulators",
# pinned by tests/dos/dosbox/package-lock.json, in the git-ignored build-node/.
root=$(cd "$(dirname "$0")/.." && pwd)
if ! command -v npm >/dev/null; then
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq --no-install-recommends nodejs npm
fi
emulators_version=$(node -p 'require(process.argv[1]).version' \
  "$root/build-node/node_modules/emulators/package.json" 2>/dev/null || true)
if [ "$emulators_version" != "8.4.2" ]; then
  echo "Installing: emulators@8.4.2 (npm) in build-node/"
  mkdir -p "$root/build-node"
  cp "$root/tests/dos/dosbox/package.json" "$root/tests/dos/dosbox/package-lock.json" "$root/build-node/"
  (cd "$root/build-node" && npm ci --no-audit --no-fund --loglevel=error)
fi
