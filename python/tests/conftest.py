import os
import pathlib
import sys

import pytest

# The package from this source tree; the libraries from QUENLITE_LIBRARY and
# QUENLITE_BATCH_LIBRARY, which the build's test runner sets to the
# libraries it built.
PACKAGE_ROOT = pathlib.Path(__file__).resolve().parents[1]
sys.path.insert(0, str(PACKAGE_ROOT))

_BUILT = {"QUENLITE_LIBRARY": "build/lib/libquenlite.so", "QUENLITE_BATCH_LIBRARY": "build/batch/libquenlite_batch.so"}
for _var, _relative in _BUILT.items():
    _built = PACKAGE_ROOT.parent / _relative
    if _var not in os.environ and _built.exists():
        os.environ[_var] = str(_built)


@pytest.fixture
def run_python(tmp_path):
    """Runs code in a fresh interpreter with this package on its path and
    the given environment changes (None removes a variable)."""
    import subprocess

    def run(code, **env_changes):
        env = dict(os.environ, PYTHONPATH=str(PACKAGE_ROOT))
        for key, value in env_changes.items():
            if value is None:
                env.pop(key, None)
            else:
                env[key] = str(value)
        return subprocess.run([sys.executable, "-c", code], capture_output=True, text=True, env=env, cwd=tmp_path)
    return run
