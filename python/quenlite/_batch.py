"""Many spheres per call through the batch library.

Each function converts its array-like arguments once (broadcast, rounded
to float32, contiguous), makes exactly one call into libquenlite_batch.so
and returns arrays shaped like the broadcast input, with the angle axis
last. No Python loop runs over spheres.
"""
from dataclasses import dataclass
from functools import lru_cache
from typing import Any, Optional, Sequence, Tuple

import numpy as np

from . import _library
from ._checks import (Physical, angle_count, check_gain, complex_array, complex_scalar, cosine_array, physical,
                      real_array, real_scalar, status_code, thread_count, to_float32, warn_if_units_look_mixed)
from ._limits import MAX_TABLE, MIN_SIZE

SIZE_NOT_POSITIVE_FINITE = 1  # QUENLITE_SIZE_NOT_POSITIVE_FINITE
SIZE_BELOW_MINIMUM = 3        # QUENLITE_SIZE_BELOW_MINIMUM

try:
    from ._accuracy import warn_if_inaccurate
except ImportError:  # the accuracy map is optional for the computation itself
    def warn_if_inaccurate(x: Any, m: Any, stacklevel: int) -> None:
        pass


@dataclass(frozen=True, repr=False)
class Spheres:
    """Scattering by many spheres, one per element of the broadcast shape
    of the requests.

    Attributes
    ----------
    x : ndarray of float32
        Size parameters 2 pi r medium / wavelength, as the library saw them.
    m : ndarray of complex64
        Indices relative to the medium, as the library saw them.
    qext, qsca, qback, g : ndarray of float32
        Extinction, scattering and backscattering efficiencies
        (dimensionless) and the asymmetry parameter, shaped like x.
    qabs, albedo : ndarray
        qext - qsca and qsca / qext (properties).
    S1, S2 : ndarray of complex64 or None
        Amplitude functions with a last axis over the angles: the
        2*nang-1 angles in degrees of `angles` for spheres(), the cosines
        `mu` for spheres_at(); None when amplitudes were not asked for.
    angles : ndarray of float64 or None
        Scattering angles in degrees (spheres()).
    mu : ndarray of float64 or None
        Cosines of the scattering angles (spheres_at()).
    status : ndarray of int32
        0 where the library accepted the sphere; elsewhere every output is
        NaN and status_text(code) says why.
    radius, wavelength : ndarray of float64 or None
        With the physical form, the radii and vacuum wavelengths in
        length_unit, broadcast like x; None with x given.
    medium : float
        Real refractive index of the surrounding medium (1 with x given).
    length_unit : str or None
        Unit of radius and wavelength; None with x given.
    c_ext, c_sca, c_abs, c_back : ndarray of float64 or None
        Cross sections, efficiency times pi radius^2, in length_unit
        squared (properties; None with x given).
    """

    x: np.ndarray
    m: np.ndarray
    qext: np.ndarray
    qsca: np.ndarray
    qback: np.ndarray
    g: np.ndarray
    S1: Optional[np.ndarray]
    S2: Optional[np.ndarray]
    angles: Optional[np.ndarray]
    mu: Optional[np.ndarray]
    status: np.ndarray
    radius: Optional[np.ndarray] = None
    wavelength: Optional[np.ndarray] = None
    medium: float = 1.0
    length_unit: Optional[str] = None

    @property
    def qabs(self) -> np.ndarray:
        """Absorption efficiency, qext - qsca."""
        return self.qext - self.qsca

    @property
    def albedo(self) -> np.ndarray:
        """Single-scattering albedo qsca/qext."""
        return self.qsca / self.qext

    def _cross_section(self, q: np.ndarray) -> Optional[np.ndarray]:
        return None if self.radius is None else q * (np.pi * self.radius ** 2)

    @property
    def c_ext(self) -> Optional[np.ndarray]:
        """Extinction cross sections in length_unit^2 (None with x given)."""
        return self._cross_section(self.qext)

    @property
    def c_sca(self) -> Optional[np.ndarray]:
        """Scattering cross sections in length_unit^2 (None with x given)."""
        return self._cross_section(self.qsca)

    @property
    def c_abs(self) -> Optional[np.ndarray]:
        """Absorption cross sections in length_unit^2 (None with x given)."""
        return self._cross_section(self.qabs)

    @property
    def c_back(self) -> Optional[np.ndarray]:
        """Backscattering cross sections in length_unit^2 (None with x given)."""
        return self._cross_section(self.qback)

    def __repr__(self) -> str:
        grid = ("" if self.S1 is None else f", S1, S2 at {self.S1.shape[-1]} "
                + ("angles" if self.mu is None else "cosines"))
        unit = "" if self.length_unit is None else f", radius and wavelength in {self.length_unit}"
        rejected = int(np.count_nonzero(self.status))
        return f"Spheres(shape {self.x.shape}{unit}{grid}, {rejected} rejected)"


def status_text(code: int) -> str:
    """The batch library's plain-words name of a status code."""
    return _library.load_batch()[0].quenlite_status_text(status_code(code)).decode()


@lru_cache(maxsize=64)
def grid_angles(nang: int) -> np.ndarray:
    """The 2*nang-1 even angles in degrees from 0 to 180 that mie uses
    (shared and read-only)."""
    a = np.arange(2 * nang - 1) * (90.0 / (nang - 1))
    a.flags.writeable = False
    return a


class _Request:
    """x and m broadcast against each other, rounded to float32; from
    radius (or diameter) and wavelength when size is the physical form."""

    def __init__(self, x: Any, m: Any, allow_gain: bool, size: Optional[Physical] = None):
        ma = complex_array(m, "m")
        if size is not None:
            xa = np.asarray(size.x)
            ma = size.relative(ma)
            try:
                shape = np.broadcast_shapes(xa.shape, ma.shape)
            except ValueError:
                raise ValueError(f"the sizes of shape {xa.shape} and m of shape {ma.shape} do not broadcast") from None
            warn_if_units_look_mixed(xa, size.length_unit, 3)
        else:
            xa = real_array(x, "x")
            try:
                shape = np.broadcast_shapes(xa.shape, ma.shape)
            except ValueError:
                raise ValueError(f"x of shape {xa.shape} and m of shape {ma.shape} do not broadcast") from None
        self.shape: Tuple[int, ...] = shape
        self.size = size
        self.x_given = xa
        self.x = to_float32(np.broadcast_to(xa, shape))
        self.count = int(np.prod(shape, dtype=np.int64))
        # With one index for every sphere its parts are rounded once and
        # the accuracy check takes m once, not once per sphere: together
        # most of the package's own time otherwise.
        self.m_for_check: Optional[np.ndarray] = None
        if ma.ndim == 0:
            one = to_float32(ma.astype(np.complex128).reshape(1).view(np.float64))
            check_gain(one[1:], allow_gain)
            self.m_re, self.m_im = np.full(shape, one[0]), np.full(shape, one[1])
            if xa.shape == shape:
                self.m_for_check = np.complex64(complex(one[0], one[1]))
        else:
            mb = np.broadcast_to(ma, shape)
            self.m_re = to_float32(mb.real)
            self.m_im = to_float32(mb.imag) if ma.dtype.kind == "c" else np.zeros(shape, np.float32)
            check_gain(self.m_im, allow_gain)

    def m(self) -> np.ndarray:
        m = np.empty(self.shape, np.complex64)
        m.real, m.imag = self.m_re, self.m_im
        return m

    def fix_rounded_to_zero(self, status: np.ndarray) -> None:
        """A positive x that float32 rounds to 0 is below the smallest size
        parameter, not "not positive": the status says so."""
        zero = status == SIZE_NOT_POSITIVE_FINITE
        if zero.any():
            given = np.broadcast_to(self.x_given, self.shape)
            with np.errstate(invalid="ignore"):
                status[zero & (given > 0) & (given < MIN_SIZE)] = SIZE_BELOW_MINIMUM

    def physical_fields(self) -> dict:
        if self.size is None:
            return {}
        s = self.size
        return dict(radius=np.broadcast_to(s.radius, self.shape), wavelength=np.broadcast_to(s.wavelength, self.shape),
                    medium=s.medium, length_unit=s.length_unit)


_CALL_NO_MEMORY = -107  # QUENLITE_ERROR_NO_MEMORY


def _fail_call(code: int, function: str) -> None:
    error = MemoryError if code == _CALL_NO_MEMORY else ValueError
    raise error(f"{function} refused the call: {status_text(code)} (status {code})")


def _first_rejection(req: _Request, status: np.ndarray) -> ValueError:
    flat = int(np.flatnonzero(status.reshape(-1))[0])
    index = np.unravel_index(flat, req.shape) if req.shape else ()
    where = f"element {index[0] if len(index) == 1 else tuple(int(i) for i in index)}" if index else "the sphere"
    # The value given, not its float32: 1e-46 is not 0.
    x = np.broadcast_to(req.x_given, req.shape).reshape(-1)[flat]
    m = complex(req.m_re.reshape(-1)[flat], req.m_im.reshape(-1)[flat])
    code = int(status.reshape(-1)[flat])
    rejected = int(np.count_nonzero(status))
    others = f" ({rejected - 1} more rejected; errors='nan' keeps going)" if rejected > 1 else ""
    size = ""
    if req.size is not None:
        fields = req.physical_fields()
        radius, wavelength = (float(fields[k].reshape(-1)[flat]) for k in ("radius", "wavelength"))
        size = f"radius = {radius!r}, wavelength = {wavelength!r} {req.size.length_unit}, "
    return ValueError(f"{where} ({size}x = {float(x)!r}, m = {m!r}) was rejected: {status_text(code)}{others}")


def _check_errors(errors: str) -> None:
    if errors not in ("raise", "nan"):
        raise ValueError(f"errors must be 'raise' or 'nan', got {errors!r}")


def _call(function: str, shape: Tuple[int, ...], x: np.ndarray, m_re: np.ndarray, m_im: np.ndarray, nangles: int,
          amplitudes: bool, angle_args: Sequence[Any], nthreads: int, leading: Optional[Sequence[Any]] = None,
          lib: Any = None) -> Tuple[np.ndarray, Optional[np.ndarray], np.ndarray, int]:
    """One call of a batch function (quenlite_spheres, quenlite_spheres_at
    or their layered forms) on contiguous float32 requests: the
    efficiencies (4, *shape), the amplitudes (4, *shape, nangles) or None,
    the status and the number of rejected spheres. leading are the
    arguments before x (x.size, the sphere count, when None), lib the batch
    library with the function declared (the loaded one when None). A
    call-level error raises."""
    eff = np.empty((4,) + shape, np.float32)
    status = np.empty(shape, np.int32)
    amp = np.empty((4,) + shape + (nangles,), np.float32) if amplitudes else None
    e = eff.ctypes.data
    step = eff[0].nbytes
    amp_ptrs: Tuple[Optional[int], ...]
    if amp is not None:
        a, astep = amp.ctypes.data, amp[0].nbytes
        amp_ptrs = (a, a + astep, a + 2 * astep, a + 3 * astep)
    else:
        amp_ptrs = (None, None, None, None)
    lib = _library.load_batch()[0] if lib is None else lib
    rejected = getattr(lib, function)(*((x.size,) if leading is None else leading), x.ctypes.data,
                                      m_re.ctypes.data, m_im.ctypes.data, *angle_args, e, e + step, e + 2 * step,
                                      e + 3 * step, *amp_ptrs, status.ctypes.data, nthreads)
    if rejected < 0:
        _fail_call(rejected, function)
    return eff, amp, status, rejected


def _run(function: str, req: _Request, nangles: int, amplitudes: bool, errors: str, threads: Optional[int],
         angle_args: Sequence[Any], stacklevel: int) -> dict:
    """One call of quenlite_spheres or quenlite_spheres_at; the fields of
    the result, rejected spheres set to NaN."""
    _check_errors(errors)
    nthreads = thread_count(threads)
    eff, amp, status, rejected = _call(function, req.shape, req.x, req.m_re, req.m_im, nangles, amplitudes,
                                       angle_args, nthreads)
    m = req.m()
    if rejected:
        req.fix_rounded_to_zero(status)
        if errors == "raise":
            raise _first_rejection(req, status)
        bad = _set_rejected_nan(eff, amp, status)
        # Only accepted spheres have results whose accuracy matters.
        warn_if_inaccurate(req.x[~bad], m[~bad], stacklevel + 1)
    else:
        warn_if_inaccurate(req.x, m if req.m_for_check is None else req.m_for_check, stacklevel + 1)
    return _result_fields(req.x, m, eff, amp, status, **req.physical_fields())


def _set_rejected_nan(eff: np.ndarray, amp: Optional[np.ndarray], status: np.ndarray) -> np.ndarray:
    """The rejected spheres' efficiencies and amplitudes set to NaN; their
    mask."""
    bad = status != 0
    eff[:, bad] = np.nan
    if amp is not None:
        amp[:, bad] = np.nan
    return bad


def _result_fields(x: np.ndarray, m: np.ndarray, eff: np.ndarray, amp: Optional[np.ndarray], status: np.ndarray,
                   **extra: Any) -> dict:
    """The fields of a Spheres result from the arrays of one _call, the
    amplitudes as complex S1 and S2 of shape (*shape, nangles)."""
    fields = dict(x=x, m=m, qext=eff[0], qsca=eff[1], qback=eff[2], g=eff[3], status=status, S1=None, S2=None,
                  **extra)
    if amp is not None:
        s1 = np.empty(amp.shape[1:], np.complex64)
        s2 = np.empty_like(s1)
        s1.real, s1.imag, s2.real, s2.imag = amp
        fields.update(S1=s1, S2=s2)
    return fields


def _spheres_float32(x: np.ndarray, m_re: np.ndarray, m_im: np.ndarray, mu: Optional[np.ndarray],
                     threads: Optional[int]) -> Tuple[np.ndarray, Optional[np.ndarray], np.ndarray]:
    """The library's results for requests already in its own form, for
    callers that integrate over many spheres and check their requests
    once: x, m_re, m_im contiguous float32 arrays of one shape, m_im never
    negative, mu None (efficiencies only) or a contiguous float64 array of
    cosines in [-1, 1]. Returns the efficiencies (4, *shape: qext, qsca,
    qback, g), the amplitudes (4, *shape, len(mu): Re S1, Im S1, Re S2,
    Im S2) or None, and the status; rejected spheres are left as the
    library leaves them (only their status means anything) and no
    accuracy warning is issued. The accepted spheres' bits are those of
    spheres() and spheres_at()."""
    nthreads = thread_count(threads)
    if mu is None:
        eff, amp, status, _ = _call("quenlite_spheres", x.shape, x, m_re, m_im, 3, False, (2,), nthreads)
    else:
        eff, amp, status, _ = _call("quenlite_spheres_at", x.shape, x, m_re, m_im, mu.size, True,
                                    (mu.size, mu.ctypes.data), nthreads)
    return eff, amp, status


_PHYSICAL_DOC = """
    Give the spheres either by their size parameters x (then m is relative
    to the medium), or by radius= (or diameter=) and wavelength=, the
    vacuum wavelength in the same length unit, with medium= the real index
    around them: x = 2 pi r medium / wavelength and the relative index
    m / medium, and the result records radius, wavelength, medium and
    length_unit (default "um") and gives the cross sections c_ext, c_sca,
    c_abs, c_back. Sizes, wavelengths and m broadcast against each other.
    A UnitsWarning says when every size parameter is below 1e-3 or above
    3000: sizes and wavelength in different units, most likely.
"""


def spheres(x: Any = None, m: Any = None, nang: int = 2, *, radius: Any = None, diameter: Any = None,
            wavelength: Any = None, medium: Any = None, length_unit: Optional[str] = None, amplitudes: bool = True,
            threads: Optional[int] = None, errors: str = "raise", allow_gain: bool = False) -> Spheres:
    """Mie scattering by many homogeneous spheres in one call.

    Parameters
    ----------
    x : array-like of float
        Size parameters 2 pi r / wavelength in the medium.
    m : array-like of complex
        Refractive indices, n + ik with a positive k absorbing (1.5+0.01j;
        a tuple of two reals is refused), broadcast against x.
    nang : int
        Angles from 0 to 90 degrees as for mie; S1 and S2 cover the
        2*nang-1 angles of `angles`, 0 to 180 degrees.
    radius, diameter, wavelength, medium, length_unit : keyword only
        The physical form, below.
    amplitudes : bool
        False computes only the efficiencies (S1, S2 are None).
    threads : int or None
        None uses every CPU the process may run on, 1 only the calling
        thread, k at most k. The results are the same bits for every choice.
    errors : "raise" or "nan"
        "raise" raises ValueError naming the first rejected element and the
        library's reason; "nan" puts NaN there and goes on (see status).
    allow_gain : bool
        Accept Im m < 0 (an amplifying medium).
{physical}
    Returns
    -------
    Spheres
        Every accepted sphere gets exactly the bits mie gives for it.
    """
    nang = angle_count(nang)
    req = _Request(x, m, allow_gain, physical(x, radius, diameter, wavelength, medium, length_unit, scalar=False))
    fields = _run("quenlite_spheres", req, 2 * nang - 1, amplitudes, errors, threads, (nang,), 2)
    return Spheres(angles=grid_angles(nang), mu=None, **fields)


def spheres_at(x: Any = None, m: Any = None, mu: Any = None, *, radius: Any = None, diameter: Any = None,
               wavelength: Any = None, medium: Any = None, length_unit: Optional[str] = None,
               threads: Optional[int] = None, errors: str = "raise", allow_gain: bool = False) -> Spheres:
    """Like spheres, with the amplitudes at any cosines of the scattering
    angle: mu is a one-dimensional array-like of values in [-1, 1], taken
    in double precision and shared by all spheres. The efficiencies are
    the same bits as from spheres().
{physical}"""
    if mu is None:
        raise TypeError("spheres_at() needs the cosines mu of the scattering angles")
    mus = cosine_array(mu)
    req = _Request(x, m, allow_gain, physical(x, radius, diameter, wavelength, medium, length_unit, scalar=False))
    fields = _run("quenlite_spheres_at", req, mus.size, True, errors, threads, (mus.size, mus.ctypes.data), 2)
    mus.flags.writeable = False
    return Spheres(angles=None, mu=mus, **fields)


for _f in (spheres, spheres_at):
    _f.__doc__ = (_f.__doc__ or "").replace("{physical}", _PHYSICAL_DOC)


def coefficients(x: Any, m: Any, *, allow_gain: bool = False) -> Tuple[np.ndarray, np.ndarray]:
    """The series coefficients (a, b), complex64 arrays of a_n and b_n for
    n = 1 ... N, exactly as the series mie sums uses them."""
    xf, mc = real_scalar(x, "x"), complex_scalar(m, "m")
    check_gain(np.asarray(mc.imag), allow_gain)
    lib = _library.load_batch()[0]
    capacity = MAX_TABLE + 16  # the series never needs more terms than the table holds
    out = np.empty((4, capacity), np.float32)
    p, step = out.ctypes.data, out[0].nbytes
    n = lib.quenlite_coefficients(xf, mc.real, mc.imag, capacity, p, p + step, p + 2 * step, p + 3 * step)
    if n == _CALL_NO_MEMORY:
        _fail_call(n, "quenlite_coefficients")
    if n < 0:
        raise ValueError(f"x = {xf!r}, m = {mc!r} was rejected: {status_text(n)}")
    a = np.empty(n, np.complex64)
    b = np.empty(n, np.complex64)
    a.real, a.imag, b.real, b.imag = out[:, :n]
    return a, b
