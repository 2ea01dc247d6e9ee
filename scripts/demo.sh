#!/usr/bin/env bash
# Builds the library and the demonstration program, then runs it. The build
# tree is build/ in the source checkout, or QUENLITE_BUILD_ROOT/build when
# that is set (for a read-only checkout).
set -euo pipefail
root=${QUENLITE_BUILD_ROOT:-}
if [ -n "$root" ]; then
  mkdir -p "$root"
  root=$(cd "$root" && pwd)
fi
cd "$(dirname "$0")/.."
build=${root:-$PWD}/build
scripts/ensure-packages.sh cmake g++ make
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" --parallel --target quenlite quenlite_demo >/dev/null
"$build/demo/quenlite_demo"
