#!/usr/bin/env bash
# Configures and builds qvtboot (and its tests) in build/, or in the
# directory $QVT_BUILD_DIR names.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${QVT_BUILD_DIR:-build}
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@" >/dev/null
cmake --build "$build" -j"$(nproc)"
