#!/usr/bin/env bash
# Installs the build tree BUILD into a temporary prefix, then builds and
# runs the consumers against it: C++ through find_package (both libraries),
# C through pkg-config (quenlite, then quenlite_batch).
set -euo pipefail
build=$1
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cmake --install "$build" --prefix "$work/prefix" >/dev/null
test -f "$work/prefix/include/quenlite.h"
test -f "$work/prefix/include/quenlite_batch.h"
test -f "$work/prefix/include/quenlite.f90"
ls "$work"/prefix/lib*/libquenlite.so.1 "$work"/prefix/lib*/libquenlite_batch.so.1 "$work"/prefix/lib*/cmake/quenlite/quenliteConfigVersion.cmake >/dev/null

cmake -S "$here" -B "$work/cpp" -DCMAKE_PREFIX_PATH="$work/prefix" >/dev/null
cmake --build "$work/cpp" >/dev/null
"$work/cpp/consumer"

pc_dir=$(dirname "$(ls "$work"/prefix/lib*/pkgconfig/quenlite.pc)")
export PKG_CONFIG_PATH=$pc_dir
libdir=$(pkg-config --variable=libdir quenlite)
cc -std=c99 -Wall -Wextra -Werror "$here/consumer.c" -o "$work/c-consumer" $(pkg-config --cflags --libs quenlite) \
  -lm -Wl,-rpath,"$libdir"
"$work/c-consumer"

cc -std=c99 -Wall -Wextra -Werror "$here/consumer_batch.c" -o "$work/c-batch-consumer" \
  $(pkg-config --cflags --libs quenlite_batch) -lm -Wl,-rpath,"$libdir"
"$work/c-batch-consumer"
