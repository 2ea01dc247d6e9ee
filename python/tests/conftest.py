import os
import pathlib
import sys

# The package from this source tree; the library from QUENLITE_LIBRARY,
# which the build's test runner sets to the library it built.
sys.path.insert(0, str(pathlib.Path(__file__).resolve().parents[1]))

if "QUENLITE_LIBRARY" not in os.environ:
    built = pathlib.Path(__file__).resolve().parents[2] / "build" / "lib" / "libquenlite.so"
    if built.exists():
        os.environ["QUENLITE_LIBRARY"] = str(built)
