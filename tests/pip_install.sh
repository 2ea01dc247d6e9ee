#!/usr/bin/env bash
# Installs the Python package as a user would, with pip into a fresh
# virtual environment, from a copy of the checkout (so that the test
# writes nothing into the sources), and computes a known case from
# another folder with no QUENLITE_* variable set: the libraries must come
# from inside the installed package.
#   tests/pip_install.sh SOURCE_DIR WORK_DIR
set -euo pipefail
source_dir=$1
work=$2
rm -rf "$work"
mkdir -p "$work/checkout" "$work/elsewhere"
for item in CMakeLists.txt LICENSE cmake lib batch population include fortran python scripts pyproject.toml setup.py; do
  cp -r "$source_dir/$item" "$work/checkout/"
done
rm -rf "$work/checkout/python/build"
unset QUENLITE_LIBRARY QUENLITE_BATCH_LIBRARY PYTHONPATH
"$work/checkout/scripts/python-env.sh" "$work/venv"
cd "$work/elsewhere"
"$work/venv/bin/python" - <<'PY'
import quenlite
from quenlite import _library
for path in (_library.load()[1], _library.load_batch()[1]):
    assert "/site-packages/quenlite/" in path, path
r = quenlite.mie(m=1.5, radius=1.0, wavelength=2 * 3.141592653589793, nang=2)
s = quenlite.spheres([1.0, 2.0], 1.5)
print(f"installed: qext {r.qext:.6f} qback {r.qback:.6f} g {r.g:.6f}; spheres {s.qext[0]:.6f} {s.qext[1]:.6f}")
PY
"$work/venv/bin/quenlite" --x 1 --m 1.5 --nang 2
rm -rf "$work"
