#!/usr/bin/env bash
# The unit and end-to-end tests again, built in build-asan/ with
# AddressSanitizer and UndefinedBehaviorSanitizer: any report fails its test.
# The suites of their own (DOS, network boot...) are not run here again.
#
#   bash scripts/test_sanitize.sh
set -euo pipefail
cd "$(dirname "$0")/.."
cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQVT_TESTS=ON -DQVT_SANITIZE=ON -DQVT_FUZZ=OFF >/dev/null
cmake --build build-asan -j"$(nproc)"
ctest --test-dir build-asan --output-on-failure --no-tests=error -L '^(unit|e2e)$' -j"$(nproc)"
