"""Turning Python and numpy values into the library's float32 requests.

Only what Python alone can know is decided here: that a value is a real or
complex number at all, that it fits a float, the sign convention of the
imaginary part and the size of the output arrays. Whether a sphere lies
within the library's limits is the library's answer, never repeated here.
"""
import numbers
import operator
from typing import Any, Optional

import numpy as np

from ._limits import MAX_ANGLES

def gain_message(opt_in: str = "allow_gain=True") -> str:
    return ("a negative imaginary part of m: here a positive imaginary part absorbs (m = n + ik); "
            f"for data in the convention m = n - ik pass the complex conjugate, or {opt_in} "
            "for an amplifying medium")


def _describe(v: Any) -> str:
    text = repr(v)
    return text if len(text) <= 40 else text[:37] + "..."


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


def _as_array(v: Any, name: str, dtype: type) -> np.ndarray:
    try:
        a = np.asarray(v)
        if a.dtype == object:
            a = np.asarray(v, dtype=dtype)
    except OverflowError:
        raise ValueError(f"{name} = {_describe(v)} is too large for a floating-point number") from None
    except (TypeError, ValueError):
        kind = "real" if dtype is float else "complex"
        raise ValueError(f"{name} must be {kind} numbers, got {_describe(v)}") from None
    if a.dtype == np.bool_:
        raise ValueError(f"{name} must be numbers, got booleans {_describe(v)}")
    if a.dtype.kind not in "iufc":
        kind = "real" if dtype is float else "complex"
        raise ValueError(f"{name} must be {kind} numbers, got {_describe(v)}")
    return a


def real_array(x: Any, name: str = "x") -> np.ndarray:
    """x as a numpy array of real numbers (any shape), not yet rounded."""
    a = _as_array(x, name, float)
    if a.dtype.kind == "c":
        raise ValueError(f"{name} must be real, got the complex {_describe(x)}")
    return a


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


def real_scalar(x: Any, name: str = "x") -> float:
    """One real number as a Python float (the fast path of mie)."""
    if type(x) is float:
        return x
    if type(x) is int:
        try:
            return float(x)
        except OverflowError:
            raise ValueError(f"{name} = {_describe(x)} is too large for a floating-point number") from None
    _refuse_bool(x, name)
    if isinstance(x, numbers.Real) and not isinstance(x, (np.ndarray, np.generic)):
        try:
            return float(x)
        except OverflowError:
            raise ValueError(f"{name} = {_describe(x)} is too large for a floating-point number") from None
    a = real_array(x, name)
    if a.ndim != 0:
        raise ValueError(f"{name} must be one number here, got shape {a.shape}")
    return float(a)


def complex_scalar(m: Any, name: str = "m") -> complex:
    """One complex (or real) number as a Python complex."""
    if type(m) is complex:
        return m
    if type(m) is float or type(m) is int:
        try:
            return complex(m)
        except OverflowError:
            raise ValueError(f"{name} = {_describe(m)} is too large for a floating-point number") from None
    _refuse_bool(m, name)
    if isinstance(m, numbers.Complex) and not isinstance(m, (np.ndarray, np.generic)):
        try:
            return complex(m)
        except OverflowError:
            raise ValueError(f"{name} = {_describe(m)} is too large for a floating-point number") from None
    a = complex_array(m, name)
    if a.ndim != 0:
        raise ValueError(f"{name} must be one number here, got shape {a.shape}")
    return complex(a)
