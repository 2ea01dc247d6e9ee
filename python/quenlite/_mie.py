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
from ._batch import (SIZE_BELOW_MINIMUM, SIZE_NOT_POSITIVE_FINITE, Spheres, grid_angles, spheres, status_text,
                     warn_if_inaccurate)
from ._checks import angle_count, complex_scalar, gain_message, physical, real_scalar, warn_if_units_look_mixed
from ._limits import MAX_ANGLES, MIN_SIZE

_CANARY = 0x7FA5A5A5  # float32 signalling NaN: exponent all ones, quiet bit clear
_F32 = struct.Struct("=f")


@dataclass(frozen=True, repr=False)
class MieResult:
    """Scattering by one sphere.

    Attributes
    ----------
    x : float
        Size parameter 2 pi r medium / wavelength, as the library saw it
        (float32).
    m : complex
        Refractive index relative to the medium, as the library saw it
        (float32 parts); a positive imaginary part absorbs.
    nang : int
        Angles from 0 to 90 degrees; the arrays cover 2*nang-1 angles.
    qext, qsca, qback : float
        Extinction, scattering and backscattering efficiencies: cross
        sections over the geometric cross section pi r^2 (dimensionless).
    g : float
        Asymmetry parameter, the mean cosine of the scattering angle.
    qabs : float
        Absorption efficiency, qext - qsca (a property).
    albedo : float
        Single-scattering albedo qsca / qext (a property).
    angles : ndarray of float64, shape (2*nang-1,)
        Scattering angles in degrees, evenly from 0 to 180.
    S1, S2 : ndarray of complex64, shape (2*nang-1,)
        Amplitude functions at those angles, exactly the library's floats:
        S1 for light polarised perpendicular to the scattering plane, S2
        parallel to it. qext = 4/x^2 Re S1(0), qback = 4/x^2 |S1(180)|^2.
    radius, wavelength : float or None
        With the physical form, the radius and the vacuum wavelength in
        length_unit; None when the request was a size parameter.
    medium : float
        Real refractive index of the surrounding medium (1 with x given).
    length_unit : str or None
        Unit of radius and wavelength ("um" unless asked otherwise); None
        with x given.
    c_ext, c_sca, c_abs, c_back : float or None
        Cross sections, efficiency times pi radius^2, in length_unit
        squared (properties; None with x given).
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
    radius: Optional[float] = None
    wavelength: Optional[float] = None
    medium: float = 1.0
    length_unit: Optional[str] = None

    @property
    def qabs(self) -> float:
        """Absorption efficiency, qext - qsca."""
        return self.qext - self.qsca

    @property
    def albedo(self) -> float:
        """Single-scattering albedo qsca/qext."""
        return self.qsca / self.qext

    def _cross_section(self, q: float) -> Optional[float]:
        return None if self.radius is None else q * math.pi * self.radius ** 2

    @property
    def c_ext(self) -> Optional[float]:
        """Extinction cross section in length_unit^2 (None with x given)."""
        return self._cross_section(self.qext)

    @property
    def c_sca(self) -> Optional[float]:
        """Scattering cross section in length_unit^2 (None with x given)."""
        return self._cross_section(self.qsca)

    @property
    def c_abs(self) -> Optional[float]:
        """Absorption cross section in length_unit^2 (None with x given)."""
        return self._cross_section(self.qabs)

    @property
    def c_back(self) -> Optional[float]:
        """Backscattering cross section in length_unit^2 (None with x given)."""
        return self._cross_section(self.qback)

    def __repr__(self) -> str:
        size = "" if self.radius is None else (f"radius={self.radius!r}, wavelength={self.wavelength!r}, "
                                               f"medium={self.medium!r}, length_unit={self.length_unit!r}, ")
        return (f"MieResult(x={self.x!r}, m={self.m!r}, nang={self.nang}, {size}qext={self.qext!r}, "
                f"qsca={self.qsca!r}, qback={self.qback!r}, g={self.g!r}, "
                f"S1, S2: {self.angles.size} angles from 0 to 180 degrees)")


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
                if code == SIZE_NOT_POSITIVE_FINITE and 0 < xr < MIN_SIZE:
                    code = SIZE_BELOW_MINIMUM  # positive, but rounded to 0 in float32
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


def mie(x: Any = None, m: Any = None, nang: int = 91, *, radius: Any = None, diameter: Any = None,
        wavelength: Any = None, medium: Any = None, length_unit: Optional[str] = None,
        allow_gain: bool = False) -> MieResult:
    """Mie scattering by a homogeneous sphere.

    Give the sphere either by its size parameter, ``mie(x, m)``, or by its
    size and the wavelength, ``mie(m=..., radius=..., wavelength=...)``.

    Parameters
    ----------
    x : float
        Size parameter 2 pi r / wavelength in the medium, at least 1e-6.
        Then m is relative to the medium.
    m : complex
        Complex refractive index, n + ik with a positive k absorbing (write
        1.5+0.01j, not a pair). Relative to the medium with x given; the
        particle's own index with radius and wavelength.
    nang : int
        Number of angles from 0 to 90 degrees, 2 ... 20000; the result
        covers 2*nang-1 angles from 0 to 180 degrees.
    radius, diameter : float, keyword only
        The sphere's size (one of them), in length_unit.
    wavelength : float, keyword only
        Vacuum wavelength, in the same unit.
    medium : float, keyword only
        Real refractive index of the surrounding medium (default 1): the
        size parameter is 2 pi r medium / wavelength, the relative index
        m / medium.
    length_unit : str, keyword only
        Name of the length unit, recorded in the result (default "um").
    allow_gain : bool
        Accept a negative imaginary part (an amplifying medium); for
        indices written n - ik pass the complex conjugate instead.

    Returns
    -------
    MieResult
        qext, qsca, qback, g, qabs, albedo, the angles and S1, S2; with
        the physical form also the cross sections c_ext, c_sca, c_abs,
        c_back. Its docstring lists every field with its unit.

    Raises
    ------
    ValueError
        For a request the library rejects, with its reason, and for a value
        that is not a number of the right kind.

    Warns
    -----
    UnitsWarning
        With the physical form, when the size parameter is below 1e-3 or
        above 3000: sizes and wavelength in different units, most likely.
    """
    global _caller
    if type(nang) is not int or not 2 <= nang <= MAX_ANGLES:
        nang = angle_count(nang)
    if m is None:
        raise TypeError("mie() needs the refractive index m, e.g. m=1.5+0.01j")
    if radius is None and diameter is None and wavelength is None and medium is None and x is not None:
        xr = x if type(x) is float else real_scalar(x, "x")
        mc = m if type(m) is complex else complex_scalar(m, "m")
        size = None
    else:
        size = physical(x, radius, diameter, wavelength, medium, length_unit, scalar=True)
        mc = size.relative(complex_scalar(m, "m"))
        xr = size.x
        warn_if_units_look_mixed(xr, size.length_unit, 2)
    if mc.imag < 0 and not allow_gain:
        raise ValueError(gain_message())
    if _caller is None:
        _caller = _Caller()
    if size is None:
        r = _caller(nang, xr, mc, x, m)
    else:
        try:
            r = _caller(nang, xr, mc, xr, mc)
        except ValueError as err:
            raise ValueError(f"radius {size.radius!r}, wavelength {size.wavelength!r} {size.length_unit}: "
                             f"{err}") from None
        r.__dict__.update(radius=size.radius, wavelength=size.wavelength, medium=size.medium,
                          length_unit=size.length_unit)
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
