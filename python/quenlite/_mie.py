"""The call of mie and its result.

A request is computed by the batch library when it is there (one sphere,
the calling thread: the same bits as mie, with a status code that names
a rejection and nothing printed), and by mie in libquenlite.so otherwise.
mie returns no status: it leaves its outputs untouched when it rejects a
request, so the place of qext first holds a canary, a signalling NaN. No
arithmetic produces a signalling NaN, so a canary that survives the call
is a rejection and anything else, a computed NaN included, is a result.
"""
import ctypes
import math
import struct
import threading
from dataclasses import dataclass
from typing import Any, Dict, Optional

import numpy as np

from . import _library
from ._batch import Spheres, grid_angles, spheres, status_text, warn_if_inaccurate
from ._checks import angle_count, complex_scalar, gain_message, real_scalar
from ._limits import MAX_ANGLES

_CANARY = 0x7FA5A5A5  # float32 signalling NaN: exponent all ones, quiet bit clear
_F32 = struct.Struct("=f")


@dataclass(frozen=True)
class MieResult:
    """Scattering by one sphere.

    x, m and nang are the request as the library saw it (float32 values).
    angles holds the 2*nang-1 scattering angles in degrees, 0 to 180; S1 and
    S2 are the amplitude functions there (complex64, exactly the library's
    floats), S1 for light polarised perpendicular to the scattering plane,
    S2 parallel to it. qext = 4/x^2 Re S1(0) and qback = 4/x^2 |S1(180)|^2.
    """

    x: float
    m: complex
    nang: int
    qext: float
    qsca: float
    qback: float
    g: float
    angles: np.ndarray
    S1: np.ndarray
    S2: np.ndarray

    @property
    def qabs(self) -> float:
        """Absorption efficiency, qext - qsca."""
        return self.qext - self.qsca

    @property
    def albedo(self) -> float:
        """Single-scattering albedo qsca/qext."""
        return self.qsca / self.qext


_IN = struct.Struct("=3f")    # x, m_re, m_im at byte 16
_OUT = struct.Struct("=7f")   # qext, qsca, qback, g, x, m_re, m_im from byte 0
_STATUS = struct.Struct("=i")  # at byte 28
_COMPLEX64 = np.dtype(np.complex64)
_c_float = ctypes.c_float


def _f32(v: float) -> float:
    try:
        return _F32.unpack(_F32.pack(v))[0]
    except OverflowError:
        return v * math.inf  # beyond float32: infinite, keeping the sign; the library rejects it


class _Block:
    """One block of 32-bit words the library writes into for one angle
    count: qext, qsca, qback, g, x, m_re, m_im and the status, then the
    real and imaginary parts of S1 and S2; with the argument tuples that
    point into it, built once as ctypes values so that a call converts
    nothing."""

    def __init__(self, nang: int) -> None:
        n = 2 * nang - 1
        self.words = (ctypes.c_uint32 * (8 + 4 * n))()
        a = ctypes.addressof(self.words)
        p = [ctypes.c_void_p(a + 4 * k) for k in range(8)]
        s1, s2 = a + 32, a + 32 + 8 * n
        amp = [ctypes.c_void_p(v) for v in (s1, s1 + 4 * n, s2, s2 + 4 * n)]
        one, angles = ctypes.c_long(1), ctypes.c_int(nang)
        self.spheres_args = (one, p[4], p[5], p[6], angles, p[0], p[1], p[2], p[3], *amp, p[7], ctypes.c_int(1))
        # mie takes qsca fifth and qext sixth.
        self.mie_out = (p[1], p[0], p[2], p[3], *amp)
        self.nang = ctypes.c_int32(nang)
        # (S1 or S2, angle, real or imaginary part): copied in C order,
        # this is the interleaved layout of complex64.
        words = np.frombuffer(memoryview(self.words), np.float32, 4 * n, 32)
        self.pairs = np.lib.stride_tricks.as_strided(words, (2, n, 2), (8 * n, 4, 4 * n), writeable=False)
        self.shape = (2, n)
        self.angles = grid_angles(nang)


class _Blocks(threading.local):
    """Each thread's blocks by angle count: every result is copied out, so
    a thread reuses its block from call to call. A few angle counts are
    kept (the oldest goes first), so that a loop over many counts does not
    hoard memory."""

    KEPT = 8

    def __init__(self) -> None:
        self.by_nang: Dict[int, _Block] = {}

    def get(self, nang: int) -> _Block:
        block = self.by_nang.get(nang)
        if block is None:
            if len(self.by_nang) >= self.KEPT:
                del self.by_nang[next(iter(self.by_nang))]
            block = self.by_nang[nang] = _Block(nang)
        return block


class _Caller:
    """The prepared entry point: the batch library when present, else mie."""

    def __init__(self, use_batch: bool = True) -> None:
        batch = _library.batch_or_none() if use_batch else None
        self.spheres: Any
        self.mie: Any
        if batch is not None:
            # A second handle on the function without argument types: the
            # arguments are ctypes values already.
            self.spheres = _library.raw_function(batch, "quenlite_spheres", ctypes.c_int)
            self.mie = None
        else:
            self.spheres = None
            self.mie = _library.raw_function(_library.load()[0], "mie", None)
        self.blocks = _Blocks()

    def __call__(self, nang: int, xr: float, mc: complex, x: Any, m: Any) -> MieResult:
        b = self.blocks.get(nang)
        words = b.words
        try:
            _IN.pack_into(words, 16, xr, mc.real, mc.imag)
        except OverflowError:
            _IN.pack_into(words, 16, _f32(xr), _f32(mc.real), _f32(mc.imag))
        if self.spheres is not None:
            rejected = self.spheres(*b.spheres_args)
            if rejected:
                code = _STATUS.unpack_from(words, 28)[0] if rejected > 0 else rejected
                raise ValueError(f"x = {x!r}, m = {m!r} was rejected: {status_text(code)}")
        else:
            words[0] = _CANARY
            xf, m_re, m_im = _IN.unpack_from(words, 16)
            self.mie(b.nang, _c_float(xf), _c_float(m_re), _c_float(m_im), *b.mie_out)
            if words[0] == _CANARY:
                raise ValueError(f"x = {x!r}, m = {m!r} was rejected by the library (its reason is on standard "
                                 "output; the batch library names it without printing)")
        qext, qsca, qback, g, xf, m_re, m_im = _OUT.unpack_from(words, 0)
        amplitudes: np.ndarray = np.ndarray(b.shape, _COMPLEX64, bytearray(b.pairs))
        # A frozen dataclass sets each field through object.__setattr__,
        # several times the cost of the rest of the call; giving the
        # instance its dictionary at once makes the same object.
        r = _new_result(MieResult)
        _set_attribute(r, "__dict__", {"x": xf, "m": complex(m_re, m_im), "nang": nang, "qext": qext, "qsca": qsca,
                                       "qback": qback, "g": g, "angles": b.angles, "S1": amplitudes[0],
                                       "S2": amplitudes[1]})
        return r


_new_result = object.__new__
_set_attribute = object.__setattr__
_caller: Optional[_Caller] = None


def mie(x: Any, m: Any, nang: int = 91, *, allow_gain: bool = False) -> MieResult:
    """Mie scattering by a homogeneous sphere.

    x: size parameter 2 pi r / wavelength in the medium, at least 1e-6.
    m: complex refractive index relative to the medium; a positive imaginary
       part absorbs. A negative one is refused unless allow_gain=True (an
       amplifying medium); for indices written n - ik pass the conjugate.
    nang: number of angles from 0 to 90 degrees, 2 ... 20000; the result
       covers 2*nang-1 angles from 0 to 180 degrees.

    Raises ValueError for a request the library rejects, with its reason.
    """
    global _caller
    if type(nang) is not int or not 2 <= nang <= MAX_ANGLES:
        nang = angle_count(nang)
    xr = x if type(x) is float else real_scalar(x, "x")
    mc = m if type(m) is complex else complex_scalar(m, "m")
    if mc.imag < 0 and not allow_gain:
        raise ValueError(gain_message())
    if _caller is None:
        _caller = _Caller()
    r = _caller(nang, xr, mc, x, m)
    warn_if_inaccurate(r.x, r.m, 2)
    return r


@dataclass(frozen=True)
class Sweep:
    """Efficiencies and asymmetry parameters over many requests (float32,
    the requests x and m as the library saw them)."""

    x: np.ndarray
    m: np.ndarray
    qext: np.ndarray
    qsca: np.ndarray
    qback: np.ndarray
    g: np.ndarray


def sweep(x: Any, m: Any, *, threads: Optional[int] = None, allow_gain: bool = False) -> Sweep:
    """The four efficiencies for every x (sizes, or one size) and m (indices,
    or one index), broadcast against each other: a size distribution at one
    wavelength, or one sphere over a spectrum of indices and sizes. One call
    of the batch library; raises ValueError for the first rejected request."""
    r: Spheres = spheres(x, m, 2, amplitudes=False, threads=threads, allow_gain=allow_gain)
    return Sweep(r.x, r.m, r.qext, r.qsca, r.qback, r.g)
