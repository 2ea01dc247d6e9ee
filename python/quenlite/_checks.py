"""Turning Python and numpy values into the library's float32 requests.

Only what Python alone can know is decided here: that a value is a real or
complex number at all, that it fits a float, the sign convention of the
imaginary part and the size of the output arrays. Whether a sphere lies
within the library's limits is the library's answer, never repeated here.
"""
import math
import numbers
import operator
from typing import Any, Optional

import numpy as np

from ._limits import MAX_ANGLES, MAX_TABLE

# How a complex index is written, shown wherever one is refused.
INDEX_EXAMPLE = "m=1.5+0.01j (n + ik, a positive k absorbs)"


def gain_message(opt_in: str = "allow_gain=True") -> str:
    return ("a negative imaginary part of m: here a positive imaginary part absorbs (m = n + ik); "
            f"for data in the convention m = n - ik pass the complex conjugate, or {opt_in} "
            "for an amplifying medium")


def _describe(v: Any) -> str:
    text = repr(v)
    return text if len(text) <= 40 else text[:37] + "..."


def _too_large(v: Any, name: str) -> ValueError:
    return ValueError(f"{name} = {_describe(v)} is too large for a floating-point number")


def _refuse_bool(v: Any, name: str) -> None:
    if isinstance(v, (bool, np.bool_)):
        raise ValueError(f"{name} must be a number, got the boolean {v!r}")


def angle_count(nang: Any) -> int:
    """nang as an int in 2 ... MAX_ANGLES."""
    if type(nang) is int and 2 <= nang <= MAX_ANGLES:
        return nang
    _refuse_bool(nang, "nang")
    try:
        n = operator.index(nang)
    except TypeError:
        raise ValueError(f"nang must be an integer, got {_describe(nang)}") from None
    if not 2 <= n <= MAX_ANGLES:
        raise ValueError(f"nang must be between 2 and {MAX_ANGLES}, got {n}")
    return n


def thread_count(threads: Optional[int]) -> int:
    """The library's thread argument: 0 for every CPU the process may use."""
    if threads is None:
        return 0
    _refuse_bool(threads, "threads")
    try:
        k = operator.index(threads)
    except TypeError:
        raise ValueError(f"threads must be None or a positive integer, got {_describe(threads)}") from None
    if k < 1:
        raise ValueError(f"threads must be None or a positive integer, got {k}")
    return min(k, 2 ** 31 - 1)


def _scan(v: Any, name: str, index: bool) -> None:
    """Refuses, in a (nested) list or tuple, what numpy would convert
    without a word: booleans ([True, 2.0] becomes [1.0, 2.0]), None
    (becomes NaN) and, for an index, a tuple of two reals (read as two
    indices, n and k, not as n + ik)."""
    if index and isinstance(v, tuple) and len(v) == 2 and all(_is_real(e) for e in v):
        raise ValueError(pair_message(v, name))
    for e in v:
        if isinstance(e, (list, tuple)):
            _scan(e, name, index)
        elif isinstance(e, (bool, np.bool_)):
            raise ValueError(f"{name} must be numbers, got booleans {_describe(v)}")
        elif e is None:
            raise ValueError(f"{name} must be numbers, got None in {_describe(v)}")


def _is_real(v: Any) -> bool:
    return isinstance(v, numbers.Real) and not isinstance(v, (bool, np.bool_))


def pair_message(v: Any, name: str = "m") -> str:
    """The refusal of two reals where one complex index is meant."""
    return (f"{name} = {_describe(v)} is two real numbers, not one complex index: write {INDEX_EXAMPLE}, "
            "or complex(n, k); for one real index per sphere pass a list or an array")


def _kind_message(v: Any, name: str, dtype: type) -> str:
    if dtype is float:
        return f"{name} must be real numbers, got {_describe(v)}"
    return f"{name} must be complex numbers, got {_describe(v)}: write {INDEX_EXAMPLE}"


def _as_array(v: Any, name: str, dtype: type) -> np.ndarray:
    if isinstance(v, np.ma.MaskedArray):
        if np.ma.getmask(v) is not np.ma.nomask and bool(np.ma.getmaskarray(v).any()):
            raise ValueError(f"{name} is a masked array with masked elements: pass only the valid ones "
                             f"({name}.compressed()) or fill them ({name}.filled(value))")
        v = v.data
    if isinstance(v, (list, tuple)):
        _scan(v, name, dtype is complex)
    try:
        a = np.asarray(v)
        if a.dtype == object:
            a = np.asarray(v, dtype=dtype)
    except OverflowError:
        raise _too_large(v, name) from None
    except (TypeError, ValueError):
        raise ValueError(_kind_message(v, name, dtype)) from None
    if a.dtype == np.bool_:
        raise ValueError(f"{name} must be numbers, got booleans {_describe(v)}")
    if a.dtype.kind not in "iufc":
        raise ValueError(_kind_message(v, name, dtype))
    return a


def real_array(x: Any, name: str = "x") -> np.ndarray:
    """x as a numpy array of real numbers (any shape), not yet rounded."""
    a = _as_array(x, name, float)
    if a.dtype.kind == "c":
        raise ValueError(f"{name} must be real, got the complex {_describe(x)}")
    return a


def cosine_array(mu: Any) -> np.ndarray:
    """mu as a one-dimensional, contiguous float64 array of at least one
    cosine of the scattering angle, each in [-1, 1]."""
    mus = real_array(mu, "mu")
    if mus.ndim > 1:
        raise ValueError(f"mu must be one-dimensional, got shape {mus.shape}")
    mus = np.ascontiguousarray(np.atleast_1d(mus), dtype=np.float64)
    if mus.size < 1:
        raise ValueError("mu needs at least one cosine")
    if not bool(((mus >= -1) & (mus <= 1)).all()):
        raise ValueError("every mu must be a cosine, in [-1, 1]")
    return mus


def complex_array(m: Any, name: str = "m") -> np.ndarray:
    """m as a numpy array of complex (or real) numbers, not yet rounded."""
    return _as_array(m, name, complex)


def to_float32(a: np.ndarray) -> np.ndarray:
    """a rounded to float32, contiguous; magnitudes beyond float32 become
    infinite, which the library then rejects."""
    with np.errstate(over="ignore", invalid="ignore"):
        return np.ascontiguousarray(a, dtype=np.float32)


def check_gain(m_im: np.ndarray, allow_gain: bool) -> None:
    if not allow_gain and bool((m_im < 0).any()):
        raise ValueError(gain_message())


def _scalar(v: Any, name: str, convert: type, kind: type, as_array: Any) -> Any:
    """One number as a Python float or complex (convert): ints, floats and
    other Python numbers of the kind directly, anything else through the
    same checks as arrays."""
    if type(v) is not int and type(v) is not float:
        _refuse_bool(v, name)
        if not isinstance(v, kind) or isinstance(v, (np.ndarray, np.generic)):
            a = as_array(v, name)
            if a.ndim != 0:
                example = f": write {INDEX_EXAMPLE}" if kind is numbers.Complex else ""
                raise ValueError(f"{name} must be one number here, got shape {a.shape}{example}")
            return convert(a)
    try:
        return convert(v)
    except OverflowError:
        raise _too_large(v, name) from None


def real_scalar(x: Any, name: str = "x") -> float:
    """One real number as a Python float (the fast path of mie)."""
    return x if type(x) is float else _scalar(x, name, float, numbers.Real, real_array)


def complex_scalar(m: Any, name: str = "m") -> complex:
    """One complex (or real) number as a Python complex; a list or tuple
    of two reals, the usual way of writing (n, k) elsewhere, is refused
    with the way to write n + ik."""
    if type(m) is complex:
        return m
    if isinstance(m, (list, tuple)) and len(m) == 2 and all(_is_real(e) for e in m):
        raise ValueError(pair_message(m, name))
    return _scalar(m, name, complex, numbers.Complex, complex_array)


def status_code(code: Any) -> int:
    """A batch-library status code as an int: an integer of the C int's
    range (a float or an integer beyond it would reach the library as some
    other code)."""
    _refuse_bool(code, "a status code")
    try:
        c = operator.index(code)
    except TypeError:
        raise ValueError(f"a status code is an integer, got {_describe(code)}") from None
    if not -2 ** 31 <= c < 2 ** 31:
        raise ValueError(f"{c} is not a status code: they are C ints")
    return c


class UnitsWarning(UserWarning):
    """Sizes and wavelength that look as if they were given in different
    length units."""


# Below this every sphere of a request is far into the small-particle
# limit: a radius in metres or nanometres against a wavelength in
# micrometres lands here (or beyond MAX_TABLE for the other way round).
UNITS_SMALLEST_X = 1e-3


def warn_if_units_look_mixed(x: Any, length_unit: str, stacklevel: int) -> None:
    """Warns (UnitsWarning) when every size parameter of a request made
    from sizes and a wavelength is below UNITS_SMALLEST_X or above
    MAX_TABLE, beyond which the library can compute no sphere at all.
    stacklevel counts as for warnings.warn, from the caller of this one."""
    import warnings
    a = np.asarray(x, dtype=np.float64).ravel()
    finite = a[np.isfinite(a) & (a > 0)]
    if finite.size == 0:
        return
    low, high = float(np.min(finite)), float(np.max(finite))
    if high < UNITS_SMALLEST_X:
        what = f"every size parameter 2 pi r medium / wavelength is below {UNITS_SMALLEST_X:g} (the largest is {high:.3g})"
    elif low > MAX_TABLE:
        what = f"every size parameter 2 pi r medium / wavelength is above {MAX_TABLE} (the smallest is {low:.3g})"
    else:
        return
    warnings.warn(f"{what}: are the sizes and the wavelength in the same length unit ({length_unit!r})?",
                  UnitsWarning, stacklevel=stacklevel + 1)


def _positive_real(v: Any, name: str) -> float:
    f = real_scalar(v, name)
    if not (math.isfinite(f) and f > 0):
        raise ValueError(f"{name} must be a positive finite number, got {_describe(v)}")
    return f


class Physical:
    """A request written as sizes and a wavelength: radius (or diameter/2)
    and the vacuum wavelength in one length unit, medium the real index
    around the sphere. x = 2 pi r medium / wavelength, formed as the
    populations form it (the wavenumber in the medium first), and the
    relative index m / medium."""

    def __init__(self, radius: Any, diameter: Any, wavelength: Any, medium: Any, length_unit: Optional[str],
                 scalar: bool) -> None:
        if (radius is None) == (diameter is None):
            raise ValueError("give the size as radius= or diameter= (one of them), with wavelength=")
        if wavelength is None:
            raise ValueError("radius= and diameter= need wavelength= (the vacuum wavelength, same length unit)")
        self.medium = _positive_real(medium, "medium")
        self.length_unit = "um" if length_unit is None else str(length_unit)
        name = "radius" if diameter is None else "diameter"
        size = radius if diameter is None else diameter
        to_value = real_scalar if scalar else real_array
        s = to_value(size, name)
        w = to_value(wavelength, "wavelength")
        if not bool(np.all((np.asarray(w) > 0) & np.isfinite(w))):
            raise ValueError(f"wavelength must be positive and finite, got {_describe(wavelength)}")
        if not scalar:
            try:
                np.broadcast_shapes(np.shape(s), np.shape(w))
            except ValueError:
                raise ValueError(f"{name} of shape {np.shape(s)} and wavelength of shape {np.shape(w)} "
                                 "do not broadcast") from None
            s, w = np.asarray(s, dtype=np.float64), np.asarray(w, dtype=np.float64)
        with np.errstate(over="ignore", invalid="ignore"):
            self.radius = s if diameter is None else s / 2
            self.wavelength = w
            self.x = 2 * math.pi * self.medium / w * self.radius

    def relative(self, m: Any) -> Any:
        """The particle's index relative to the medium."""
        return m if self.medium == 1.0 else m / self.medium


def physical(x: Any, radius: Any, diameter: Any, wavelength: Any, medium: Any, length_unit: Optional[str],
             scalar: bool) -> Optional[Physical]:
    """The physical form of a request, or None when it is given by its
    size parameter x (then m is already relative and no physical keyword
    may be given)."""
    if x is not None:
        if radius is not None or diameter is not None or wavelength is not None:
            raise ValueError("give either the size parameter x, or radius= (or diameter=) with wavelength=")
        if medium is not None and medium != 1.0:
            raise ValueError("medium= goes with radius= or diameter= and wavelength=: with x, m is already "
                             "relative to the medium")
        return None
    return Physical(radius, diameter, wavelength, 1.0 if medium is None else medium, length_unit, scalar)
