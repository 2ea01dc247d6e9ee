#!/usr/bin/env bash
# Makes a Python environment with quenlite installed: a virtual environment
# that also sees Debian's numpy, matplotlib, xarray and dask, with the
# package built from this checkout (CMake builds both libraries into it, so
# no environment variable is needed). Works offline: pip uses Debian's
# setuptools and asks no package index.
#
#   scripts/python-env.sh [DIR]     DIR defaults to .venv in the checkout
#   . .venv/bin/activate && quenlite --x 1 --m 1.5+0.01j
set -euo pipefail
cd "$(dirname "$0")/.."
venv=${1:-.venv}
scripts/ensure-packages.sh cmake g++ make python3 python3-venv python3-pip python3-setuptools python3-wheel \
  python3-numpy python3-matplotlib
# --system-site-packages: Debian's numpy and the rest, not copies from an index.
/usr/bin/python3 -m venv --system-site-packages "$venv"
"$venv/bin/python" -m pip install --quiet --no-build-isolation --no-index ./python
echo "quenlite installed into $venv: . $venv/bin/activate, then quenlite --help or python3 -c 'import quenlite'"
