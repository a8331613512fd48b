#!/usr/bin/env bash
# Installs, if it is missing, everything the whole test suite (scripts/test.sh)
# and the benchmarks need on Debian 12: what scripts/setup.sh installs for the
# build and the demo, then the rest.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)

packages=(
  libgtest-dev                      # unit tests
  tmux                              # the screen in a real terminal
  bochs bochs-sdl bochsbios vgabios # FreeDOS under Bochs for the DOS build's tests
  clang libclang-rt-14-dev          # fuzzing and sanitizers
  util-linux procps time            # mount and prlimit, ps, /usr/bin/time for the benchmark
  e2fsprogs                         # ext4 for the disk that fills at the flush; chattr
  qemu-system-x86 python3 man-db    # a restored diskette booted; JSON and manual pages checked
  dpkg-dev file lintian dpkg-repack # the Debian package: shlibdeps, its check, a found one kept
  python3-pil fonts-dejavu-core     # a terminal rendered for the README's pictures (doc/screens)
  ipxe-qemu dnsmasq-base iproute2   # diskless PCs booting qvtpxe.0: network ROMs, a boot server, a namespace
  pxelinux                          # the route without qvtpxe.0: pxelinux.0, then memdisk
  tftpd-hpa ipxe                    # a TFTP server that gives no size (in.tftpd only); undionly.kpxe
  nginx-light                       # a lab over HTTP (nginx only, in a namespace)
  g++-mingw-w64-x86-64 wine wine64  # the Windows build, cross-built and run under wine
  strip-nondeterminism              # the Windows ZIP the same from build to build
  python3-fusepy                    # a source that holds the Windows run while keys reach it
)
bash "$root/scripts/setup.sh" "${packages[@]}"
# The tests run in.tftpd and nginx themselves, in a namespace: the services
# the packages may have started are stopped and left off.
for service in tftpd-hpa nginx; do
  if command -v systemctl >/dev/null && systemctl is-enabled "$service" >/dev/null 2>&1; then
    systemctl disable --now "$service" >/dev/null 2>&1 || true
  elif [ -x "/etc/init.d/$service" ]; then
    "/etc/init.d/$service" stop >/dev/null 2>&1 || true
    update-rc.d "$service" disable >/dev/null 2>&1 || true
  fi
done

# DOSBox-X for the DOS build's tests and benchmark: the npm package "emulators",
# pinned by tests/dos/dosbox/package-lock.json, in the git-ignored build-node/.
# Node and npm from Debian unless an npm is already there (another Node's
# nodejs package holds its own npm, which Debian's would conflict with).
command -v npm >/dev/null || bash "$root/scripts/setup.sh" nodejs npm
emulators_version=$(node -p 'require(process.argv[1]).version' \
  "$root/build-node/node_modules/emulators/package.json" 2>/dev/null || true)
if [ "$emulators_version" != "8.4.2" ]; then
  echo "Installing: emulators@8.4.2 (npm) in build-node/"
  mkdir -p "$root/build-node"
  cp "$root/tests/dos/dosbox/package.json" "$root/tests/dos/dosbox/package-lock.json" "$root/build-node/"
  (cd "$root/build-node" && npm ci --no-audit --no-fund --loglevel=error)
fi
