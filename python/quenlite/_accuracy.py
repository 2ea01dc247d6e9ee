"""What single precision can carry for small spheres with an index near 1.

For x far below 1 and m close to 1 the scattering efficiency scales as
x^4 |m - 1|^2 while the float series carries rounding noise of the size of
its own coefficients, so qsca (and with it g, and qext of a lossless
sphere) loses its digits: at x = 1e-6 and m = 0.9999 qsca comes out 16
times too large. The library keeps these bits (they are the defined
arithmetic's), and this module says how far off they are.

The bounds below are the largest relative error of qsca measured against
the exact series over tests/reference/accuracy_map.txt, for each point of
a half-decade grid in x (1e-6 ... 1) and |m - 1| (1e-4 ... 1), the worst of
both signs of m - 1, lossless or with Im m = 1e-3
(tests/reference/accuracy_map_report.py --bounds prints them, rounded
up to two digits).
"""
import warnings

import numpy as np

__all__ = ["expected_relative_error", "warn_if_inaccurate", "WARNING_THRESHOLD"]

# Relative errors above this draw a RuntimeWarning.
WARNING_THRESHOLD = 1e-3

_LOG10_SIZES = np.arange(-6.0, 0.25, 0.5)
_LOG10_DISTANCES = np.arange(-4.0, 0.25, 0.5)
# Rows: log10 x = -6 ... 0; columns: log10 |m - 1| = -4 ... 0.
_QSCA_BOUNDS = np.array([
    [16, 2.2, 0.42, 0.11, 0.032, 0.0096, 0.0031, 0.0011, 0.0004],
    [0.83, 0.2, 0.054, 0.017, 0.0051, 0.0016, 0.00051, 0.00017, 6.7e-05],
    [0.051, 0.016, 0.005, 0.0016, 0.00049, 0.00016, 5e-05, 1.7e-05, 6.6e-06],
    [0.00061, 0.00039, 5.9e-05, 4.9e-05, 1.3e-05, 2.6e-06, 1.1e-06, 1.8e-07, 1.9e-08],
    [0.0005, 0.00029, 5.7e-05, 1.5e-05, 4.6e-06, 2.3e-06, 1.6e-06, 5.1e-07, 2.1e-07],
    [0.0025, 0.00039, 0.00019, 3.9e-05, 2.6e-05, 6e-06, 1.8e-06, 4.7e-07, 1.5e-07],
    [0.0012, 0.0007, 9.2e-05, 5e-05, 2.7e-05, 6.3e-06, 2e-06, 3.6e-07, 4.2e-07],
    [0.0022, 0.00054, 9.8e-05, 4.1e-05, 9.7e-06, 4.1e-06, 2.7e-06, 6e-07, 3.4e-07],
    [0.00093, 0.00018, 0.00011, 3.3e-05, 6.6e-06, 4.5e-06, 2.5e-06, 4.1e-07, 4.1e-07],
    [0.0017, 0.00045, 0.00019, 3.6e-05, 2.9e-05, 8.3e-06, 2.2e-06, 3.5e-07, 7.6e-08],
    [0.00091, 0.00022, 6.4e-05, 2.4e-05, 6.9e-06, 4.3e-06, 7.5e-07, 2.4e-07, 3.5e-07],
    [0.00037, 0.00036, 0.00016, 2.5e-05, 2.1e-05, 6.1e-06, 6.9e-07, 2.8e-07, 2.4e-07],
    [0.00042, 0.00036, 0.00016, 2.1e-05, 1.3e-05, 4.4e-06, 2.5e-06, 4.4e-07, 3.4e-07],
])
# The grid's points are floats a little below their powers of ten.
_SLACK = 1e-6


def expected_relative_error(x, m):
    """Measured bound of the relative error of qsca for each request.

    Parameters
    ----------
    x : array_like of float
        Size parameters.
    m : array_like of complex
        Relative refractive indices; broadcast against x.

    Returns
    -------
    numpy.ndarray of float64
        The broadcast shape of x and m. Inside the map (x up to 1,
        |m - 1| up to 1) the largest error measured at the four grid points
        around the request; below |m - 1| = 1e-4 that bound grows as
        |m - 1|^-2, as qsca shrinks while the noise does not, and is
        infinite for m exactly 1, where qsca is pure rounding noise.
        0 outside the map and for requests the library rejects.
    """
    x = np.asarray(x, dtype=np.float64)
    d = np.abs(np.asarray(m, dtype=np.complex128) - 1.0)
    x, d = np.broadcast_arrays(x, d)
    inside = np.isfinite(x) & np.isfinite(d) & (x > 0) & (x <= 1.0 + _SLACK) & (d <= 1.0 + _SLACK)
    with np.errstate(divide="ignore", invalid="ignore"):
        lx = np.where(inside, np.log10(np.where(inside, x, 1.0)), 0.0)
        ld = np.where(inside, np.log10(np.where(inside & (d > 0), d, 1.0)), 0.0)
    i = np.clip(np.floor((lx - _LOG10_SIZES[0]) / 0.5 + _SLACK), 0, len(_LOG10_SIZES) - 2).astype(int)
    j = np.clip(np.floor((ld - _LOG10_DISTANCES[0]) / 0.5 + _SLACK), 0, len(_LOG10_DISTANCES) - 2).astype(int)
    bound = np.maximum.reduce([_QSCA_BOUNDS[i, j], _QSCA_BOUNDS[i + 1, j], _QSCA_BOUNDS[i, j + 1],
                               _QSCA_BOUNDS[i + 1, j + 1]])
    below_map = d < 10.0 ** _LOG10_DISTANCES[0] * (1 - _SLACK)
    with np.errstate(divide="ignore", invalid="ignore"):
        edge = np.maximum(_QSCA_BOUNDS[i, 0], _QSCA_BOUNDS[i + 1, 0])
        bound = np.where(below_map, edge * (10.0 ** _LOG10_DISTANCES[0] / d) ** 2, bound)
    return np.where(inside, bound, 0.0)


def _warning_cutoffs():
    """(x_cut, d_cut): a request with x >= x_cut and |m - 1| >= d_cut (both
    with a margin) cannot exceed WARNING_THRESHOLD. Derived from the table:
    every cell (the worst of its four corners) at or above row x_cut and
    past the first column stays below the threshold; the first column and
    everything below the map are left to the full look-up."""
    corner = np.maximum.reduce([_QSCA_BOUNDS[:-1, :-1], _QSCA_BOUNDS[1:, :-1], _QSCA_BOUNDS[:-1, 1:],
                                _QSCA_BOUNDS[1:, 1:]])
    quiet_rows = ~(corner[:, 1:] > WARNING_THRESHOLD).any(axis=1)
    first = next(i for i in range(len(quiet_rows)) if quiet_rows[i:].all())
    return 10.0 ** _LOG10_SIZES[first], 10.0 ** _LOG10_DISTANCES[1]


_X_CUT, _D_CUT = _warning_cutoffs()
_MARGIN = 1.0 + 1e-3


def _may_warn(x, m):
    """Cheap test, exact in its direction: False only when no request can
    reach the threshold, so that the table is consulted only for requests
    near the region it describes. Plain Python numbers skip numpy."""
    if isinstance(x, (int, float)) and isinstance(m, (int, float, complex)):
        d = abs(m - 1.0)
        return x <= 1.0 + _SLACK and (x < _X_CUT * _MARGIN or d < _D_CUT * _MARGIN)
    xa = np.asarray(x, dtype=np.float64)
    da = np.abs(np.asarray(m, dtype=np.complex128) - 1.0)
    near = (xa <= 1.0 + _SLACK) & ((xa < _X_CUT * _MARGIN) | (da < _D_CUT * _MARGIN))
    return bool(np.any(near))


def warn_if_inaccurate(x, m, stacklevel=2):
    """Issue one RuntimeWarning when any request's qsca is expected to be
    off by more than WARNING_THRESHOLD (relative).

    stacklevel counts as for warnings.warn, from the caller of this
    function: 2 points the warning at that caller's caller.
    """
    if not _may_warn(x, m):
        return
    err = expected_relative_error(x, m)
    if err.size == 0 or not np.any(err > WARNING_THRESHOLD):
        return
    flat = err.reshape(-1)
    worst = int(np.argmax(flat))
    x_b, m_b = (np.broadcast_to(np.asarray(a), err.shape).reshape(-1) for a in (x, m))
    count = int(np.count_nonzero(flat > WARNING_THRESHOLD))
    where = "" if err.ndim == 0 else f" ({count} of {err.size} requests; the worst at flat index {worst})"
    warnings.warn(
        f"single precision carries qsca of x = {float(x_b[worst]):.3g}, m = {complex(m_b[worst]):.6g} only to a "
        f"relative error of about {float(flat[worst]):.2g}{where}: small spheres with an index this close to 1 "
        "lose the scattering efficiency (and g) to rounding; see the accuracy map in docs/accuracy.md",
        RuntimeWarning, stacklevel=stacklevel + 1)
