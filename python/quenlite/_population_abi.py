"""The population functions of libquenlite_batch.so, declared once.

Mirrors quenlite_population.h: the distribution, request and result
objects, the numbers of families, options, quantities and statuses, and
the texts of the codes. Arrays travel as plain addresses (numpy's
.ctypes.data); nothing here converts or checks a value beyond what the
library itself checks.
"""
import ctypes
from typing import Any, Optional

from . import _library

# Mode families and the layouts of binned sizes.
LOGNORMAL, GAMMA, MODIFIED_GAMMA, POWER_LAW = 1, 2, 3, 4
BIN_EDGES, BIN_MIDPOINTS = 0, 1
BIN_RADIUS, BIN_DIAMETER = 0, 1
BIN_DN_DLOG10D, BIN_DN_DLND, BIN_DN = 0, 1, 2

# Request options.
OPTION_MEDIUM, OPTION_RTOL, OPTION_RTOL_BACK, OPTION_MOMENTS = 1, 2, 3, 4
OPTION_EXPANSION, OPTION_THREADS, OPTION_MAX_SPHERES, OPTION_ALLOW_GAIN = 5, 6, 7, 8
MAX_MOMENTS = 100000
# rtol_back 0 (not set) means max(rtol, RTOL_BACK_FLOOR).
RTOL_BACK_FLOOR = 3e-3
CORE_VOLUME_FRACTION, SHELL_THICKNESS = 1, 2

# Result quantities.
C_EXT, C_SCA, C_ABS, C_BACK, SSA, G, LIDAR_RATIO = 1, 2, 3, 4, 5, 6, 7
F11, F12, F33, F34, MOMENTS = 8, 9, 10, 11, 12
ALPHA1, ALPHA2, ALPHA3, ALPHA4, BETA1, BETA2 = 13, 14, 15, 16, 17, 18
VOLUME, AREA, C_ABS_FLOOR, SPHERES_EVALUATED, R_LOW, R_HIGH = 19, 20, 21, 22, 23, 24
LIBRARY_ERROR = 25

# Per-wavelength statuses.
NOT_CONVERGED, OUT_OF_REACH, NO_MEMORY = 20, 21, 22
ERROR_NO_MEMORY = -107

_lib: Optional[ctypes.CDLL] = None


def library() -> ctypes.CDLL:
    """The batch library with the population functions declared."""
    global _lib
    if _lib is None:
        lib = _library.load_batch()[0]
        c_int, c_long, c_double, ptr = ctypes.c_int, ctypes.c_long, ctypes.c_double, ctypes.c_void_p
        declarations = {
            "quenlite_distribution_create": (c_int, [ptr]),
            "quenlite_distribution_destroy": (None, [ptr]),
            "quenlite_distribution_add_mode": (c_int, [ptr, c_int, ptr, c_int, c_double, c_double, c_double]),
            "quenlite_distribution_add_samples": (c_int, [ptr, c_long, ptr, ptr, c_double]),
            "quenlite_distribution_add_bins": (c_int, [ptr, c_long, ptr, c_int, c_int, ptr, c_int, c_double]),
            "quenlite_distribution_moment": (c_int, [ptr, c_double, ptr]),
            "quenlite_distribution_number": (c_int, [ptr, ptr]),
            "quenlite_distribution_pdf": (c_int, [ptr, c_long, ptr, ptr]),
            "quenlite_distribution_support": (c_int, [ptr, ptr, ptr]),
            "quenlite_population_request_create": (c_int, [ptr]),
            "quenlite_population_request_destroy": (None, [ptr]),
            "quenlite_population_set_wavelengths": (c_int, [ptr, c_long, ptr]),
            "quenlite_population_add_component": (c_int, [ptr, ptr, c_long, ptr, ptr, c_double]),
            "quenlite_population_add_coated_component": (c_int, [ptr, ptr, c_int, c_double, c_long, ptr, ptr,
                                                                 ptr, ptr, c_double]),
            "quenlite_population_clear_components": (c_int, [ptr]),
            "quenlite_population_set_angles": (c_int, [ptr, c_long, ptr]),
            "quenlite_population_set": (c_int, [ptr, c_int, c_double]),
            "quenlite_population_result_create": (c_int, [ptr]),
            "quenlite_population_result_destroy": (None, [ptr]),
            "quenlite_population": (c_int, [ptr, ptr]),
            "quenlite_population_result_wavelengths": (c_long, [ptr]),
            "quenlite_population_result_size": (c_long, [ptr, c_int]),
            "quenlite_population_result_get": (c_int, [ptr, c_int, ptr, ptr]),
            "quenlite_population_result_status": (c_int, [ptr, c_long]),
            "quenlite_population_result_message": (ctypes.c_char_p, [ptr]),
            "quenlite_population_bulk": (c_int, [ptr, c_int, c_double, c_double, ptr, ptr]),
            "quenlite_bulk_scale": (c_int, [ctypes.c_char_p, ctypes.c_char_p, ctypes.c_char_p, ptr]),
        }
        for name, (restype, argtypes) in declarations.items():
            f = getattr(lib, name)
            f.restype, f.argtypes = restype, argtypes
        _lib = lib
    return _lib


def status_text(code: int) -> str:
    """The library's text of a status or error code."""
    text = library().quenlite_status_text(int(code))
    return text.decode() if text else f"status {int(code)}"


def fail(code: int, context: str = "") -> None:
    """Raises the exception of a refused call: MemoryError for storage,
    ValueError with the library's text (which names the parameter and its
    limit) for everything else."""
    text = status_text(code)
    if code == ERROR_NO_MEMORY:
        raise MemoryError(f"{context}{text}")
    raise ValueError(f"{context}{text}")


class Handle:
    """One library object, released with it: address holds the pointer,
    destroy the function that releases it (kept here, so that release
    needs no module globals at interpreter exit)."""

    __slots__ = ("address", "_destroy")

    def __init__(self, create: Any, destroy: Any) -> None:
        self._destroy = None
        pointer = ctypes.c_void_p()
        code = create(ctypes.byref(pointer))
        if code != 0:
            fail(code)
        self.address = pointer.value
        self._destroy = destroy

    def __del__(self) -> None:
        if self._destroy is not None and self.address:
            self._destroy(self.address)
            self.address = None


def new_distribution() -> Handle:
    lib = library()
    return Handle(lib.quenlite_distribution_create, lib.quenlite_distribution_destroy)


def new_request() -> Handle:
    lib = library()
    return Handle(lib.quenlite_population_request_create, lib.quenlite_population_request_destroy)


def new_result() -> Handle:
    lib = library()
    return Handle(lib.quenlite_population_result_create, lib.quenlite_population_result_destroy)
