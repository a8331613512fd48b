#!/usr/bin/env bash
# Builds the Debian package: a Release build in build-deb/ with Debian's
# hardening flags, then `cpack -G DEB`, giving build-deb/qvtboot_<version>_<arch>.deb.
set -euo pipefail
cd "$(dirname "$0")/.."
umask 022   # the package's files and directories get the modes Debian expects
export DEB_BUILD_MAINT_OPTIONS=hardening=+all
CPPFLAGS=$(dpkg-buildflags --get CPPFLAGS)
CXXFLAGS="$(dpkg-buildflags --get CXXFLAGS) $CPPFLAGS"
LDFLAGS=$(dpkg-buildflags --get LDFLAGS)
export CXXFLAGS LDFLAGS
rm -f build-deb/qvtboot_*.deb
cmake -S "$(pwd -P)" -B build-deb -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX=/usr -DQVT_TESTS=OFF "$@" >/dev/null
cmake --build build-deb -j"$(nproc)"
(cd build-deb && cpack -G DEB >/dev/null)
ls build-deb/qvtboot_*.deb
