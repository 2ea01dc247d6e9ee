"""Finding and declaring the quenlite shared libraries.

libquenlite.so (the single-sphere function mie) is looked for through
$QUENLITE_LIBRARY, then inside this package (where pip install puts both
libraries), then on the system's search path. libquenlite_batch.so (many spheres per call, status codes) through
$QUENLITE_BATCH_LIBRARY, then inside this package, then beside the
libquenlite.so that was found, then on the system's search path. A path
named by an environment variable is the only one tried: a library the user
chose is never silently replaced by another.
"""
import ctypes
import ctypes.util
import os
from typing import Any, Callable, Iterator, List, Optional, Tuple

ENV_VAR = "QUENLITE_LIBRARY"
BATCH_ENV_VAR = "QUENLITE_BATCH_LIBRARY"
_NAMES = ("libquenlite.so.1", "libquenlite.so", "libquenlite.dylib", "quenlite.dll")
_BATCH_NAMES = ("libquenlite_batch.so.1", "libquenlite_batch.so", "libquenlite_batch.dylib", "quenlite_batch.dll")
_HERE = os.path.dirname(os.path.abspath(__file__))


class LibraryNotFound(OSError):
    """No usable quenlite shared library could be loaded."""


def _system(stem: str, names: Tuple[str, ...]) -> Iterator[Tuple[str, str]]:
    found = ctypes.util.find_library(stem)
    if found:
        yield "system search path", found
    for name in names:
        yield "system search path", name


def _open(candidates: Iterator[Tuple[str, str]], symbol: str, env_var: str,
          what: str) -> Tuple[ctypes.CDLL, str]:
    """The first candidate that loads and defines symbol, with its path."""
    tried: List[str] = []
    for where, path in candidates:
        try:
            lib = ctypes.CDLL(path)
        except OSError as err:
            tried.append(f"{path} ({where}): {str(err).split(': ')[-1]}")
            continue
        if not hasattr(lib, symbol):
            problem = f"{path} ({where}) loads but defines no function {symbol}: it is not {what}"
            if where.startswith("$"):
                raise LibraryNotFound(problem)
            tried.append(problem)
            continue
        return lib, loaded_path(lib, symbol) or path
    raise LibraryNotFound(f"could not load {what}; set {env_var} to its path; tried " + "; ".join(tried))


def loaded_path(lib: ctypes.CDLL, symbol: str) -> Optional[str]:
    """The file the dynamic loader actually mapped for lib, found from the
    address of one of its functions."""
    class DlInfo(ctypes.Structure):
        _fields_ = [("dli_fname", ctypes.c_char_p), ("dli_fbase", ctypes.c_void_p),
                    ("dli_sname", ctypes.c_char_p), ("dli_saddr", ctypes.c_void_p)]
    try:
        dladdr = ctypes.CDLL(None).dladdr
    except (OSError, AttributeError):
        return None
    dladdr.argtypes = [ctypes.c_void_p, ctypes.POINTER(DlInfo)]
    info = DlInfo()
    if not dladdr(ctypes.cast(getattr(lib, symbol), ctypes.c_void_p), ctypes.byref(info)) or not info.dli_fname:
        return None
    return os.path.abspath(os.fsdecode(info.dli_fname))


def _candidates(env_var: str, names: Tuple[str, ...], stem: str,
                beside: Callable[[], Optional[str]] = lambda: None) -> Iterator[Tuple[str, str]]:
    explicit = os.environ.get(env_var)
    if explicit:
        yield f"${env_var}", explicit
        return
    for name in names:
        yield "beside the package", os.path.join(_HERE, name)
    other = beside()
    if other:
        for name in names:
            yield "beside libquenlite", os.path.join(os.path.dirname(other), name)
    yield from _system(stem, names)


def _mie_path_or_none() -> Optional[str]:
    try:
        return load()[1]
    except LibraryNotFound:
        return None


_loaded = {}


def load() -> Tuple[ctypes.CDLL, str]:
    """libquenlite with mie declared, and its path; raises LibraryNotFound."""
    if "mie" not in _loaded:
        lib, path = _open(_candidates(ENV_VAR, _NAMES, "quenlite"), "mie", ENV_VAR, "the quenlite library libquenlite.so")
        _declare_mie(lib)
        _loaded["mie"] = lib, path
    return _loaded["mie"]


def load_batch() -> Tuple[ctypes.CDLL, str]:
    """libquenlite_batch with its functions declared, and its path; raises
    LibraryNotFound."""
    if "batch" not in _loaded:
        lib, path = _open(_candidates(BATCH_ENV_VAR, _BATCH_NAMES, "quenlite_batch", _mie_path_or_none), "quenlite_spheres", BATCH_ENV_VAR,
                          "the quenlite batch library libquenlite_batch.so")
        _declare_batch(lib)
        _loaded["batch"] = lib, path
    return _loaded["batch"]


def batch_or_none() -> Optional[ctypes.CDLL]:
    """The batch library, or None when it cannot be loaded."""
    try:
        return load_batch()[0]
    except LibraryNotFound:
        return None


def raw_function(lib: ctypes.CDLL, name: str, restype: Any) -> Any:
    """A second handle on a function, without argument types: for callers
    that pass ctypes values only and want no conversion per call."""
    address = ctypes.cast(getattr(lib, name), ctypes.c_void_p).value
    return ctypes.CFUNCTYPE(restype)(address or 0)


def _declare_mie(lib: ctypes.CDLL) -> None:
    f32 = ctypes.c_float
    ptr = ctypes.c_void_p
    lib.mie.argtypes = [ctypes.c_int32, f32, f32, f32, ptr, ptr, ptr, ptr, ptr, ptr, ptr, ptr]
    lib.mie.restype = None


def _declare_batch(lib: ctypes.CDLL) -> None:
    # Arrays travel as plain addresses (numpy's .ctypes.data): no pointer
    # objects are built per call.
    c_int, c_long, f32, ptr = ctypes.c_int, ctypes.c_long, ctypes.c_float, ctypes.c_void_p
    lib.quenlite_spheres.argtypes = [c_long, ptr, ptr, ptr, c_int] + [ptr] * 8 + [ptr, c_int]
    lib.quenlite_spheres.restype = c_int
    lib.quenlite_spheres_at.argtypes = [c_long, ptr, ptr, ptr, c_long, ptr] + [ptr] * 8 + [ptr, c_int]
    lib.quenlite_spheres_at.restype = c_int
    lib.quenlite_coefficients.argtypes = [f32, f32, f32, c_int, ptr, ptr, ptr, ptr]
    lib.quenlite_coefficients.restype = c_int
    lib.quenlite_status_text.argtypes = [c_int]
    lib.quenlite_status_text.restype = ctypes.c_char_p
    for name in ("quenlite_version", "quenlite_code_path"):
        if hasattr(lib, name):
            getattr(lib, name).argtypes = []
            getattr(lib, name).restype = ctypes.c_char_p
