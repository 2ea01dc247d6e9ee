"""The library's own limits, checked before a call so that a rejected
request raises ValueError instead of printing and writing nothing.

The term-count test repeats the library's arithmetic on float32 values
exactly: the product m*x and its modulus rounded to float32 as the library
rounds them, and the same pow from the C library.
"""
import math
import operator
import struct

MAX_ANGLES = 20000
MAX_TABLE = 3000
MIN_SIZE = 1e-6
MIN_INDEX = 1e-6


def f32(v):
    """v rounded to the nearest float32, as a Python float."""
    try:
        return struct.unpack("f", struct.pack("f", v))[0]
    except OverflowError:
        return math.copysign(math.inf, v)


def _modulus_f32(re, im):
    x, y = abs(re), abs(im)
    if x == 0:
        return f32(y)
    if y == 0:
        return f32(x)
    if x > y:
        t = y / x
        return f32(x * math.sqrt(1 + t * t))
    t = x / y
    return f32(y * math.sqrt(1 + t * t))


def table_length(x, m_re, m_im):
    """The length of the logarithmic-derivative table the library forms."""
    xstop = f32(4.0 * math.pow(x, 0.3333) + x + 2.0)
    y_re = f32(x * m_re - 0.0 * m_im)
    y_im = f32(0.0 * m_re + x * m_im)
    ymod = _modulus_f32(y_re, y_im)
    larger = xstop if xstop > ymod else ymod
    if not math.isfinite(larger):
        return math.inf
    return math.trunc(larger + 15.0)


def check(x, m, nang):
    """Returns (x, m_re, m_im, nang) as the library will see them, or raises
    ValueError naming the first limit the request breaks."""
    try:
        if isinstance(nang, bool):
            raise TypeError
        nang = operator.index(nang)
    except TypeError:
        raise ValueError(f"nang must be an integer, got {nang!r}") from None
    if not 2 <= nang <= MAX_ANGLES:
        raise ValueError(f"nang must be between 2 and {MAX_ANGLES}, got {nang}")
    try:
        xf = float(x)
    except (TypeError, ValueError):
        raise ValueError(f"x must be a real number, got {x!r}") from None
    if not math.isfinite(xf) or xf <= 0:
        raise ValueError(f"x must be positive and finite, got {x!r}")
    xf = f32(xf)
    if not math.isfinite(xf):
        raise ValueError(f"x must be positive and finite, got {x!r}")
    if xf < f32(MIN_SIZE):
        raise ValueError(f"x must be at least {MIN_SIZE:g}, got {x!r}: single precision cannot carry the series")
    try:
        mc = complex(m)
    except (TypeError, ValueError):
        raise ValueError(f"m must be a complex number, got {m!r}") from None
    m_re, m_im = f32(mc.real), f32(mc.imag)
    if not (math.isfinite(m_re) and math.isfinite(m_im)):
        raise ValueError(f"m must be finite, got {m!r}")
    if _modulus_f32(m_re, m_im) < f32(MIN_INDEX):
        raise ValueError(f"|m| must be at least {MIN_INDEX:g}, got {m!r}")
    nmx = table_length(xf, m_re, m_im)
    if nmx > MAX_TABLE:
        raise ValueError(f"x = {x!r} with m = {m!r} needs {nmx} series terms, more than the limit of {MAX_TABLE} "
                         f"(|m| x must stay below about {MAX_TABLE - 15})")
    return xf, m_re, m_im, nang
