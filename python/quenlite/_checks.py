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


def _holds_bool(v: Any) -> bool:
    """Whether a (nested) list or tuple holds a boolean anywhere: numpy
    turns [True, 2.0] into [1.0, 2.0] without a word."""
    return any(_holds_bool(e) if isinstance(e, (list, tuple)) else isinstance(e, (bool, np.bool_)) for e in v)


def _as_array(v: Any, name: str, dtype: type) -> np.ndarray:
    try:
        a = np.asarray(v)
        if a.dtype == object:
            a = np.asarray(v, dtype=dtype)
    except OverflowError:
        raise _too_large(v, name) from None
    except (TypeError, ValueError):
        kind = "real" if dtype is float else "complex"
        raise ValueError(f"{name} must be {kind} numbers, got {_describe(v)}") from None
    if a.dtype == np.bool_ or (isinstance(v, (list, tuple)) and _holds_bool(v)):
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


def _scalar(v: Any, name: str, convert: type, kind: type, as_array: Any) -> Any:
    """One number as a Python float or complex (convert): ints, floats and
    other Python numbers of the kind directly, anything else through the
    same checks as arrays."""
    if type(v) is not int and type(v) is not float:
        _refuse_bool(v, name)
        if not isinstance(v, kind) or isinstance(v, (np.ndarray, np.generic)):
            a = as_array(v, name)
            if a.ndim != 0:
                raise ValueError(f"{name} must be one number here, got shape {a.shape}")
            return convert(a)
    try:
        return convert(v)
    except OverflowError:
        raise _too_large(v, name) from None


def real_scalar(x: Any, name: str = "x") -> float:
    """One real number as a Python float (the fast path of mie)."""
    return x if type(x) is float else _scalar(x, name, float, numbers.Real, real_array)


def complex_scalar(m: Any, name: str = "m") -> complex:
    """One complex (or real) number as a Python complex."""
    return m if type(m) is complex else _scalar(m, name, complex, numbers.Complex, complex_array)
