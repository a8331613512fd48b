#!/usr/bin/env bash
# Builds the Debian package: a Release build in build-deb/ with Debian's
# hardening flags, then `cpack -G DEB`, giving build-deb/qvtboot_<version>_<arch>.deb.
set -euo pipefail
cd "$(dirname "$0")/.."
# Debian's build flags and the binaries' dependencies come from dpkg-dev,
# the package from cmake's cpack: said at once, before anything is built.
lacking=()
for tool in dpkg-buildflags dpkg-shlibdeps cmake cpack; do
  command -v "$tool" >/dev/null || lacking+=("$tool")
done
if [ ${#lacking[@]} -gt 0 ]; then
  echo "package.sh: ${lacking[*]} not found: install dpkg-dev and cmake (bash scripts/setup.sh does)" >&2
  exit 1
fi
umask 022   # the package's files and directories get the modes Debian expects
export DEB_BUILD_MAINT_OPTIONS=hardening=+all
CPPFLAGS=$(dpkg-buildflags --get CPPFLAGS)
CXXFLAGS="$(dpkg-buildflags --get CXXFLAGS) $CPPFLAGS"
LDFLAGS=$(dpkg-buildflags --get LDFLAGS)
export CXXFLAGS LDFLAGS
rm -f build-deb/qvtboot_*.deb
# The checkout's own files, also where the suites run this through a view of
# links (tests/suites/suite.cmake): a package holds files, never links.
sources=$(cd -P "$(dirname "$0")/.." && pwd)
cmake -S "$sources" -B build-deb -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX=/usr -DQVT_TESTS=OFF "$@" >/dev/null
cmake --build build-deb -j"$(nproc)"
(cd build-deb && cpack -G DEB >/dev/null)
ls build-deb/qvtboot_*.deb
