#!/usr/bin/env bash
# The browser page: builds the WebAssembly module and the page's assets,
# serves the page, tests it, and measures it.
#
#   scripts/web.sh build         the module (web/quenlite.mjs, web/quenlite.wasm)
#                                and web/vendor/ (the plotting library)
#   scripts/web.sh serve [PORT]  builds what is missing and serves web/ on
#                                127.0.0.1:PORT (8000)
#   scripts/web.sh test          the module's bits against the native libraries
#                                (node), the page in headless Chromium, and the
#                                JavaScript programs of docs/web.md
#   scripts/web.sh bench [PANEL] interaction times in headless Chromium (of one
#                                panel: sphere, sweep, coated or population)
#
# Build trees go into the checkout, or into QUENLITE_BUILD_ROOT; the native
# libraries for the bit comparison are those of build-test there (the plain
# build of scripts/test.sh), built here when missing. QUENLITE_CHROMIUM
# names the browser (default: chromium on PATH).
set -euo pipefail
root=${QUENLITE_BUILD_ROOT:-}
if [ -n "$root" ]; then
  mkdir -p "$root"
  root=$(cd "$root" && pwd)
fi
cd "$(dirname "$0")/.."
root=${root:-$PWD}
jobs=$(nproc)
wasm="$root/build-wasm"
native="$root/build-test"

# Debian's emscripten runs its JavaScript tools with Debian's node modules.
export NODE_PATH=${NODE_PATH:-/usr/share/nodejs}

node_packages() {
  # The lock file fixes every package; nothing else is fetched.
  if [ ! -d web/node_modules ] || [ web/package-lock.json -nt web/node_modules/.package-lock.json ]; then
    (cd web && npm ci --no-audit --no-fund)
  fi
}

build() {
  scripts/ensure-packages.sh emscripten cmake make
  command -v node >/dev/null || scripts/ensure-packages.sh nodejs
  command -v npm >/dev/null || { echo "web.sh: npm is needed (it comes with node)"; exit 1; }
  cmake --preset wasm -B "$wasm" >/dev/null
  cmake --build "$wasm" --parallel "$jobs"
  cp "$wasm/web/quenlite.mjs" "$wasm/web/quenlite.wasm" web/
  node_packages
  mkdir -p web/vendor
  cp web/node_modules/uplot/dist/uPlot.esm.js web/node_modules/uplot/dist/uPlot.min.css web/vendor/
}

built() {
  [ -f web/quenlite.mjs ] && [ -f web/quenlite.wasm ] && [ -f web/vendor/uPlot.esm.js ]
}

# The native side of the bit comparison: native_reference.c against the
# native libraries.
native_reference() {
  if [ ! -f "$native/lib/libquenlite.so" ] || [ ! -f "$native/batch/libquenlite_batch.so" ]; then
    cmake -S . -B "$native" -DQUENLITE_WERROR=ON -DPython3_EXECUTABLE=/usr/bin/python3 \
      -DCMAKE_BUILD_TYPE=Release >/dev/null
    cmake --build "$native" --parallel "$jobs" --target quenlite quenlite_batch
  fi
  cc -std=c99 -O2 -Wall -Wextra -Werror -Iinclude web/tests/native_reference.c -o "$wasm/native_reference" \
    -L"$native/lib" -L"$native/batch" -lquenlite -lquenlite_batch \
    -Wl,-rpath,"$native/lib:$native/batch"
}

browser() {
  scripts/ensure-packages.sh chromium
  export QUENLITE_CHROMIUM=${QUENLITE_CHROMIUM:-$(command -v chromium)}
}

case "${1:-}" in
  build)
    build
    ;;
  serve)
    built || build
    exec node web/tools/serve.mjs "${2:-8000}"
    ;;
  test)
    build
    native_reference
    browser
    QUENLITE_NATIVE_REFERENCE="$wasm/native_reference" node --test --test-concurrency=1 web/tests/*.test.mjs
    # The guide's JavaScript programs, against the module just built.
    /usr/bin/python3 tests/doc_examples.py --source . --lib "$native/lib/libquenlite.so" \
      --batch "$native/batch/libquenlite_batch.so" --wasm web --require js docs/web.md
    ;;
  bench)
    built || build
    browser
    node web/tools/bench.mjs "${2:-}"
    ;;
  *)
    echo "usage: scripts/web.sh build | serve [PORT] | test | bench" >&2
    exit 2
    ;;
esac
