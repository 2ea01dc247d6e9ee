#!/usr/bin/env bash
# Builds the library and the demonstration program, then runs it.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/ensure-packages.sh cmake g++ make
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build --parallel --target quenlite quenlite_demo >/dev/null
build/demo/quenlite_demo
