#!/usr/bin/env bash
# Builds everything with warnings as errors and runs every test.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/ensure-packages.sh cmake g++ make libgtest-dev python3 binutils
cmake -S . -B build-test -DCMAKE_BUILD_TYPE=Release -DQUENLITE_WERROR=ON >/dev/null
cmake --build build-test --parallel
ctest --test-dir build-test --output-on-failure --parallel "$(nproc)"
