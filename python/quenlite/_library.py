"""Finding and declaring the quenlite shared library."""
import ctypes
import ctypes.util
import os

ENV_VAR = "QUENLITE_LIBRARY"
_NAMES = ("libquenlite.so.1", "libquenlite.so", "libquenlite.dylib", "quenlite.dll")


class LibraryNotFound(OSError):
    """No quenlite shared library could be loaded."""


def _candidates():
    """(description, path-or-name) pairs in the order they are tried."""
    explicit = os.environ.get(ENV_VAR)
    if explicit:
        yield f"${ENV_VAR}", explicit
    here = os.path.dirname(os.path.abspath(__file__))
    for name in _NAMES:
        yield "beside the package", os.path.join(here, name)
    found = ctypes.util.find_library("quenlite")
    if found:
        yield "system search path", found
    for name in _NAMES:
        yield "system search path", name


def load():
    """The loaded library with mie declared; raises LibraryNotFound."""
    tried = []
    for where, path in _candidates():
        try:
            lib = ctypes.CDLL(path)
        except OSError as err:
            tried.append(f"  {path} ({where}): {err}")
            continue
        _declare(lib)
        return lib
    raise LibraryNotFound("could not load the quenlite library; tried:\n" + "\n".join(tried) +
                          f"\nset {ENV_VAR} to the path of libquenlite.so")


def _declare(lib):
    f32 = ctypes.c_float
    f32p = ctypes.POINTER(ctypes.c_float)
    lib.mie.argtypes = [ctypes.c_int32, f32, f32, f32, f32p, f32p, f32p, f32p, f32p, f32p, f32p, f32p]
    lib.mie.restype = None
