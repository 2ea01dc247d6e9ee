"""The call of mie and its result."""
import ctypes
import math
from dataclasses import dataclass

import numpy as np

from . import _library
from ._limits import check

_lib = None


def _mie_function():
    global _lib
    if _lib is None:
        _lib = _library.load()[0]
    return _lib.mie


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
    def qabs(self):
        """Absorption efficiency, qext - qsca."""
        return self.qext - self.qsca

    @property
    def albedo(self):
        """Single-scattering albedo qsca/qext."""
        return self.qsca / self.qext


def mie(x, m, nang=91, *, allow_gain=False):
    """Mie scattering by a homogeneous sphere.

    x: size parameter 2 pi r / wavelength in the medium, at least 1e-6.
    m: complex refractive index relative to the medium; a positive imaginary
       part absorbs.
    nang: number of angles from 0 to 90 degrees, 2 ... 20000; the result
       covers 2*nang-1 angles from 0 to 180 degrees.

    Raises ValueError for a request outside the library's limits, before
    the library is called.
    """
    xf, m_re, m_im, nang = check(x, m, nang)
    if m_im < 0 and not allow_gain:
        raise ValueError(f"m = {m!r} has a negative imaginary part: here a positive imaginary part absorbs; "
                         "for the other sign convention pass the complex conjugate, or allow_gain=True "
                         "for an amplifying medium")
    n = 2 * nang - 1
    eff = np.full(4, np.nan, dtype=np.float32)
    arrays = [np.zeros(n, dtype=np.float32) for _ in range(4)]
    addr = eff.ctypes.data
    # Argument 5 receives qsca and argument 6 qext.
    _mie_function()(nang, xf, m_re, m_im, addr, addr + 4, addr + 8, addr + 12, *(a.ctypes.data for a in arrays))
    qsca, qext, qback, g = (float(e) for e in eff)
    if math.isnan(qext):
        raise RuntimeError(f"the library rejected x={x!r}, m={m!r}, nang={nang}")
    s1 = arrays[0] + 1j * arrays[1]
    s2 = arrays[2] + 1j * arrays[3]
    angles = np.arange(n) * (90.0 / (nang - 1))
    return MieResult(xf, complex(m_re, m_im), nang, qext, qsca, qback, g, angles,
                     s1.astype(np.complex64), s2.astype(np.complex64))


@dataclass(frozen=True)
class Sweep:
    """Efficiencies and asymmetry parameters over many requests."""

    x: np.ndarray
    m: np.ndarray
    qext: np.ndarray
    qsca: np.ndarray
    qback: np.ndarray
    g: np.ndarray


def sweep(x, m):
    """The four efficiencies for every x (sizes, or one size) and m (indices,
    or one index), broadcast against each other: a size distribution at one
    wavelength, or one sphere over a spectrum of indices and sizes."""
    xs, ms = np.broadcast_arrays(np.asarray(x, dtype=float), np.asarray(m, dtype=complex))
    out = np.empty((4,) + xs.shape)
    for idx in np.ndindex(xs.shape):
        r = mie(float(xs[idx]), complex(ms[idx]), 2)
        out[(slice(None),) + idx] = (r.qext, r.qsca, r.qback, r.g)
    return Sweep(xs.copy(), ms.copy(), out[0], out[1], out[2], out[3])
