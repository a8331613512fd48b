#!/usr/bin/env bash
# Builds the Debian package: a Release build in build-deb/ with Debian's
# hardening flags, then `cpack -G DEB`, giving build-deb/qvtboot_<version>_<arch>.deb.
# $QVT_DEB_BUILD names another build directory.
set -euo pipefail
cd "$(dirname "$0")/.."
umask 022   # the package's files and directories get the modes Debian expects
export DEB_BUILD_MAINT_OPTIONS=hardening=+all
CPPFLAGS=$(dpkg-buildflags --get CPPFLAGS)
CXXFLAGS="$(dpkg-buildflags --get CXXFLAGS) $CPPFLAGS"
LDFLAGS=$(dpkg-buildflags --get LDFLAGS)
export CXXFLAGS LDFLAGS
dir=${QVT_DEB_BUILD:-build-deb}
rm -f "$dir"/qvtboot_*.deb
cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX=/usr -DQVT_TESTS=OFF "$@" >/dev/null
cmake --build "$dir" -j"$(nproc)"
(cd "$dir" && cpack -G DEB >/dev/null)
ls "$dir"/qvtboot_*.deb
