#!/usr/bin/env bash
# Builds everything and runs every test: the plain build with warnings as
# errors, the WebAssembly module and the browser page (scripts/web.sh test),
# the whole suite under AddressSanitizer and UndefinedBehaviorSanitizer
# built by GCC and again by clang, the threaded tests under ThreadSanitizer,
# and the fuzzers for a bounded time. Any failure, sanitizer report or
# fuzzer finding stops the run.
#
#   scripts/test.sh           every stage
#   scripts/test.sh --quick   the plain build and its tests only
#
# The build trees (build-test, build-asan, build-clang-asan, build-tsan,
# build-fuzz) go into the source checkout, or into QUENLITE_BUILD_ROOT when
# it is set, so that a read-only checkout can be tested:
# QUENLITE_BUILD_ROOT=/tmp/q scripts/test.sh
set -euo pipefail
root=${QUENLITE_BUILD_ROOT:-}
if [ -n "$root" ]; then
  mkdir -p "$root"
  root=$(cd "$root" && pwd)
fi
cd "$(dirname "$0")/.."
root=${root:-$PWD}
scripts/ensure-packages.sh cmake g++ make libgtest-dev libbenchmark-dev python3 binutils valgrind pkgconf \
  clang libclang-rt-14-dev python3-numpy python3-pytest python3-matplotlib \
  python3-xarray python3-netcdf4 python3-dask python3-distributed python3-tqdm python3-zarr gfortran python3-mpmath \
  python3-setuptools python3-venv python3-pip python3-wheel
jobs=$(nproc)
stages=0

configure_and_build() {  # DIR, then extra CMake arguments
  local dir=$1
  shift
  cmake -S . -B "$dir" -DQUENLITE_WERROR=ON -DPython3_EXECUTABLE=/usr/bin/python3 "$@" >/dev/null
  cmake --build "$dir" --parallel "$jobs"
}

echo "== plain build"
configure_and_build "$root/build-test" -DCMAKE_BUILD_TYPE=Release
ctest --test-dir "$root/build-test" --output-on-failure --parallel "$jobs"
stages=$((stages + 1))
[ "${1:-}" = "--quick" ] && { echo "stages: $stages passed, 0 failed"; exit 0; }

echo "== WebAssembly module and browser page: its bits against the plain build's, the page in Chromium"
QUENLITE_BUILD_ROOT="$root" scripts/web.sh test
stages=$((stages + 1))

echo "== AddressSanitizer + UndefinedBehaviorSanitizer: every test"
configure_and_build "$root/build-asan" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUENLITE_SANITIZE=address,undefined
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  ctest --test-dir "$root/build-asan" --output-on-failure --parallel "$jobs"
stages=$((stages + 1))

# The same suite built by clang, whose UndefinedBehaviorSanitizer catches
# what GCC's does not (the negation of INT_MIN among them) and adds checks
# of implicit integer conversions that truncate a value or change its sign.
# The unsigned-overflow checks stay off: unsigned arithmetic wraps by
# definition, and correct code relies on it (the random-number engines the
# tests draw their spheres from, for one). The checks are named
# one by one because -fsanitize=undefined on clang also brings in
# -fsanitize=function, which gives every kernel unit weak typeinfo symbols
# and the libraries a dependency on libstdc++, so that the symbol and
# dependency checks would fail for reasons no build ships. Only the CTest
# suite runs: the gcc stages already cover the Fortran program, which
# gfortran cannot link against clang's sanitizer runtime.
clang_checks=address,alignment,bool,builtin,array-bounds,enum,float-cast-overflow,integer-divide-by-zero
clang_checks=$clang_checks,nonnull-attribute,null,object-size,pointer-overflow,return,returns-nonnull-attribute
clang_checks=$clang_checks,shift,signed-integer-overflow,unreachable,vla-bound
clang_checks=$clang_checks,implicit-integer-truncation,implicit-integer-sign-change
echo "== clang AddressSanitizer + UndefinedBehaviorSanitizer: the CTest suite"
configure_and_build "$root/build-clang-asan" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_C_COMPILER=clang \
  -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_Fortran_COMPILER=OFF -DQUENLITE_SANITIZE="$clang_checks"
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  ctest --test-dir "$root/build-clang-asan" --output-on-failure --parallel "$jobs"
stages=$((stages + 1))

echo "== ThreadSanitizer: the threaded tests"
configure_and_build "$root/build-tsan" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUENLITE_SANITIZE=thread
TSAN_OPTIONS=halt_on_error=1 ctest --test-dir "$root/build-tsan" --output-on-failure --parallel "$jobs" \
  -R 'concurrent|stress'
stages=$((stages + 1))

echo "== fuzzers: ${QUENLITE_FUZZ_SECONDS:-30} s each from their seed corpora"
configure_and_build "$root/build-fuzz" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_C_COMPILER=clang \
  -DCMAKE_CXX_COMPILER=clang++ -DQUENLITE_SANITIZE=address,undefined -DQUENLITE_FUZZ=ON \
  -DQUENLITE_BUILD_TESTS=OFF -DQUENLITE_BUILD_DEMO=OFF -DQUENLITE_BUILD_BENCH=OFF
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
for target in mie_fuzzer:corpus batch_fuzzer:batch_corpus layered_fuzzer:layered_corpus \
              population_fuzzer:population_corpus; do
  name=${target%%:*}
  seeds=${target#*:}
  mkdir "$work/$name"
  cp fuzz/"$seeds"/* "$work/$name/"
  fuzzer=$root/build-fuzz/fuzz/$name
  # A population request that takes seconds or gigabytes is a finding.
  limits=(-timeout=30)
  [ "$name" = population_fuzzer ] && limits=(-rss_limit_mb=2048 -timeout=10)
  if ! (cd "$work" && "$fuzzer" -max_total_time="${QUENLITE_FUZZ_SECONDS:-30}" "${limits[@]}" -print_final_stats=1 \
        "$name" >"$name.log" 2>&1); then
    tail -n 40 "$work/$name.log"
    ls "$work"/crash-* "$work"/timeout-* 2>/dev/null || true
    echo "$name: a check failed"
    exit 1
  fi
  echo "$name:"
  grep -E '^(Done|stat::number_of_executed_units|stat::peak_rss_mb)' "$work/$name.log"
done
stages=$((stages + 1))

echo "stages: $stages passed, 0 failed"
