"""Evaluation of one chunk of a lookup table.

`run_chunk` is the only function the executors run: it takes a ChunkTask
(the chunk's own axis values and the table's settings, small and
picklable) and returns a dict of numpy arrays shaped like the chunk, only
those the library computes. What follows from them elementwise (absorption,
albedo, cross sections) is formed by `complete_chunk` where the result is
received, so a distributed chunk carries less than half the bytes home.
Every grid point is computed from its own coordinates alone, with
elementwise arithmetic (no reductions across points), so a point's bits do
not depend on which chunk, process or machine computed it.
"""
import functools
import math
from dataclasses import dataclass
from typing import Callable, Optional, Tuple

import numpy as np

from . import _legendre

# The evaluation of single spheres and of one population when not the
# batch library's: read when a table is planned and carried to the workers
# by reference, so that another evaluator (one that fails part-way, say)
# can drive the same machinery.
sphere_evaluator = None
population_evaluator = None


def batch_spheres(x, m, mu, threads, allow_gain=False):
    """Efficiencies, and amplitudes at the cosines mu (None: none), of the
    spheres x (float32), m (complex64) through the batch library."""
    from . import spheres, spheres_at
    if mu is None:
        return spheres(x, m, 2, amplitudes=False, threads=threads, errors="nan", allow_gain=allow_gain)
    return spheres_at(x, m, mu, threads=threads, errors="nan", allow_gain=allow_gain)


def distribution(kind, size, width):
    """The size distribution of one grid point: lognormal(r_median, sigma_g)
    or gamma(r_eff, v_eff)."""
    from . import gamma, lognormal
    return lognormal(size, width) if kind == "lognormal" else gamma(size, width)


def library_population(kind, size, width, wavelength, m, medium, angles, moments, rtol, threads):
    """One population through quenlite.population."""
    from . import population
    return population(distribution(kind, size, width), wavelength, m, medium=medium, angles=angles,
                      moments=moments, rtol=rtol, threads=threads)


@dataclass(frozen=True)
class ChunkTask:
    """What a worker needs to compute one chunk.

    names/values: the chunk's part of each grid axis, in the table's axis
    order; kind: "sphere", "sphere_x" (over size parameter), "lognormal" or
    "gamma"; angles in degrees; moments: number of Legendre moments. The
    cosines of the angles (mu) and the Gauss-Legendre rules of the chunk
    ({order: (nodes, weights)}) are computed once by the caller, so that no
    worker's own transcendental functions enter a result; the Legendre
    polynomials at the nodes, from their recurrence (products and sums
    only), are the same bits wherever they are formed.
    """

    number: int
    kind: str
    names: Tuple[str, ...]
    values: Tuple[np.ndarray, ...]
    medium: float
    angles: Optional[np.ndarray]
    moments: Optional[int]
    rtol: float
    threads: Optional[int]
    mu: Optional[np.ndarray] = None
    quadrature: Optional[dict] = None
    evaluator: Optional[Callable] = None
    allow_gain: bool = False


def run_chunk(task):
    """The computed variables of one chunk: {name: array}, each shaped like
    the chunk's grid (with a trailing angle or moment axis where it has
    one); complete_chunk adds the rest."""
    if task.kind in ("sphere", "sphere_x"):
        return _sphere_chunk(task)
    return _population_chunk(task)


def complete_chunk(task, out):
    """Adds to the arrays run_chunk returned for task the variables that
    follow from them point by point, in place, and returns them: for single
    spheres qabs = qext - qsca and ssa = qsca / qext in single precision,
    and over radius the cross sections pi r^2 q, the area in double
    precision from the chunk's own radii, rounded once to float32; the
    status is widened back to int32. The same operations on the same
    float32 inputs give the same bits in any process."""
    if task.kind not in ("sphere", "sphere_x"):
        return out
    out["status"] = out["status"].astype(np.int32)
    qext, qsca = out["qext"], out["qsca"]
    with np.errstate(invalid="ignore", divide="ignore"):
        out["qabs"] = qext - qsca
        out["ssa"] = qsca / qext
    if task.kind == "sphere":
        radius = _grid(task)[0]["radius"]
        area = math.pi * radius * radius
        for q in ("ext", "sca", "abs", "back"):
            out["c_" + q] = (area * out["q" + q]).astype(np.float32)
    return out


def chunk_variables(task):
    """Every variable of one chunk, computed and completed in one place."""
    return complete_chunk(task, run_chunk(task))


def _grid(task):
    mesh = np.meshgrid(*task.values, indexing="ij")
    return dict(zip(task.names, mesh)), mesh[0].shape


def _sphere_chunk(task):
    axes, shape = _grid(task)
    evaluate = task.evaluator or functools.partial(batch_spheres, allow_gain=task.allow_gain)
    if task.kind == "sphere":
        x = size_parameter(axes["radius"], axes["wavelength"], task.medium)
    else:
        x = axes["size_parameter"]
    # Beyond float32's range x becomes infinite, which the library rejects.
    with np.errstate(over="ignore"):
        xf = x.astype(np.float32).ravel()
    mf = relative_index(axes["m_real"], axes["m_imag"], task.medium).ravel()

    mu = task.mu
    r = evaluate(xf, mf, mu, task.threads)
    out = _efficiencies(r, shape)
    if mu is not None:
        out.update(_phase_matrix(r.S1, r.S2, xf, r.qsca, shape))
    out["_spheres"] = xf.size
    if task.moments:
        out["chi"] = _sphere_moments(evaluate, xf, mf, task.quadrature, task.moments,
                                     task.threads).reshape(shape + (task.moments,))
        out["_spheres"] += xf.size
    return out


def size_parameter(radius, wavelength, medium):
    """x = 2 pi r n_medium / lambda in double precision (products and one
    quotient only: the same bits on every machine)."""
    return (2.0 * math.pi * medium) * np.asarray(radius, dtype=np.float64) / np.asarray(wavelength, dtype=np.float64)


def relative_index(m_real, m_imag, medium):
    """m / n_medium as complex64, each part divided separately (beyond
    float32's range a part becomes infinite, which the library rejects)."""
    with np.errstate(over="ignore"):
        re = (np.asarray(m_real, dtype=np.float64) / medium).astype(np.float32)
        im = (np.asarray(m_imag, dtype=np.float64) / medium).astype(np.float32)
    out = np.empty(np.broadcast(re, im).shape, dtype=np.complex64)
    out.real, out.imag = re, im
    return out


def _efficiencies(r, shape):
    """The library's own results, as float32 arrays and the status,
    shaped like the chunk."""
    out = {q: np.asarray(getattr(r, q), dtype=np.float32).reshape(shape) for q in ("qext", "qsca", "qback", "g")}
    status = np.asarray(r.status, dtype=np.int32).reshape(shape)
    # The rejection codes are small: carried as bytes when they fit, and
    # widened again (exactly) by complete_chunk.
    if status.size == 0 or (status.min() >= -128 and status.max() <= 127):
        status = status.astype(np.int8)
    out["status"] = status
    return out


def _phase_matrix(s1, s2, x, qsca, shape):
    """F11, F12, F33, F34 normalised so that F11 integrates to 4 pi over
    the sphere: F = (4 / (x^2 qsca)) S, with S11 = (|S1|^2 + |S2|^2)/2,
    S12 = (|S2|^2 - |S1|^2)/2, S33 = Re(S1 S2*), S34 = Im(S2 S1*)
    (double precision from the float amplitudes, stored as float32)."""
    s1 = np.asarray(s1, dtype=np.complex128)
    s2 = np.asarray(s2, dtype=np.complex128)
    i1 = s1.real * s1.real + s1.imag * s1.imag
    i2 = s2.real * s2.real + s2.imag * s2.imag
    cross = s1 * np.conj(s2)
    x = np.asarray(x, dtype=np.float64)
    with np.errstate(invalid="ignore", divide="ignore"):
        scale = (4.0 / (x * x * np.asarray(qsca, dtype=np.float64)))[:, None]
    full = shape + (s1.shape[-1],)
    return {
        "F11": (scale * (0.5 * (i1 + i2))).astype(np.float32).reshape(full),
        "F12": (scale * (0.5 * (i2 - i1))).astype(np.float32).reshape(full),
        "F33": (scale * cross.real).astype(np.float32).reshape(full),
        "F34": (scale * -cross.imag).astype(np.float32).reshape(full),
    }


def quadrature_order(x, moments):
    """Gauss-Legendre nodes that integrate |S|^2 P_l exactly for l below
    `moments`, from float32 size parameters x. The amplitudes are
    polynomials of degree N in the cosine, N the series length, which stays
    below x + 4.05 x^(1/3) + 3; the integrand then has degree 2N + l and n
    nodes are exact up to degree 2n - 1. x^(1/3) is bounded by the integer
    c with (c-1)^3 < x <= c^3, found by exact comparisons, and the order is
    rounded up to a multiple of 16 so that a chunk needs few node sets."""
    x = np.asarray(x, dtype=np.float64)
    c = np.ceil(np.cbrt(x))
    c = np.where(c * c * c < x, c + 1.0, c)
    d = c - 1.0
    c = np.where(d * d * d >= x, d, c)
    n = np.ceil(x + 4.05 * c + 3.0) + (moments + 1) // 2 + 1
    return (np.ceil(n / 16.0) * 16.0).astype(np.int64)


def gauss_legendre(order):
    """Nodes and weights of the Gauss-Legendre rule of that order: the rule
    the populations use too."""
    return _legendre.gauss_legendre(int(order))


def legendre_moments(mu, w, intensity, moments):
    """chi_l = sum_i w_i I_i P_l(mu_i) / sum_i w_i I_i (so chi_0 = 1,
    chi_1 = <cos theta> and p(mu) = sum (2l+1) chi_l P_l(mu)); the sums run
    over the nodes in order, elementwise across spheres, so a sphere's
    moments do not depend on the others in its group. The Legendre
    polynomials are tabulated a block of nodes at a time, so the memory
    stays near 16 MB however many moments and nodes there are."""
    spheres = intensity.shape[0]
    acc = np.zeros((spheres, moments))
    block = max(1, (1 << 21) // moments)
    for start in range(0, w.size, block):
        p = _legendre.legendre_table(moments, mu[start:start + block])
        for j in range(p.shape[1]):
            i = start + j
            acc += (w[i] * intensity[:, i])[:, None] * p[:, j]
    with np.errstate(invalid="ignore", divide="ignore"):
        return acc / acc[:, :1]


def _sphere_moments(evaluate, x, m, quadrature, moments, threads):
    """Legendre moments of each sphere's phase function from its amplitudes
    at Gauss-Legendre cosines, spheres grouped by quadrature order."""
    out = np.full((x.size, moments), np.nan, dtype=np.float32)
    order = quadrature_order(x, moments)
    for n in np.unique(order):
        pick = np.flatnonzero(order == n)
        mu, w = quadrature[int(n)]
        r = evaluate(x[pick], m[pick], mu, threads)
        s1 = np.asarray(r.S1, dtype=np.complex128)
        s2 = np.asarray(r.S2, dtype=np.complex128)
        intensity = s1.real ** 2 + s1.imag ** 2 + s2.real ** 2 + s2.imag ** 2
        out[pick] = legendre_moments(mu, w, intensity, moments).astype(np.float32)
    return out


POPULATION_SCALARS = ("c_ext", "c_sca", "c_abs", "c_back", "ssa", "g", "lidar_ratio")
PHASE_MATRIX = ("F11", "F12", "F33", "F34")

# The status of a population grid point: (code, CF flag meaning, text).
COMPUTED, TOLERANCE_NOT_MET, BEYOND_THE_LIBRARY = 0, 1, 2
POPULATION_STATUS = (
    (COMPUTED, "computed", "computed to the tolerance"),
    (TOLERANCE_NOT_MET, "tolerance_not_met", "the tolerance rtol could not be met"),
    (BEYOND_THE_LIBRARY, "beyond_the_library",
     "the population needs spheres (sizes or indices) the library cannot compute"),
)

# What quenlite.population raises for a population it cannot compute, and
# the status that records it: the only place that knows its exceptions,
# to be replaced by its own status once it returns one.
_POINT_FAILURES = ((ArithmeticError, TOLERANCE_NOT_MET), (ValueError, BEYOND_THE_LIBRARY))


def population_point(evaluate, kind, size, width, wavelength, m, medium, angles, moments, rtol, threads):
    """(status, Population or None) of one grid point."""
    try:
        with np.errstate(all="ignore"):
            return COMPUTED, evaluate(kind, size, width, wavelength, m, medium, angles, moments, rtol, threads)
    except tuple(e for e, _ in _POINT_FAILURES) as err:
        return next(code for e, code in _POINT_FAILURES if isinstance(err, e)), None


def _beyond_the_library(kind, size, width, wavelength, m_real, m_imag, medium):
    """Whether, point by point, the sphere at the median of the
    distribution's cross-section weight (r^2 n(r)) is one the library
    rejects, other than for being too small: the integration would need
    it and larger ones, so the population cannot be computed. One library
    call for the points of a chunk tells what the integration would learn
    only after its first panels (which for a very wide or very large
    distribution are many)."""
    from . import MIN_SIZE
    median = {}
    for s, w in set(zip(size.tolist(), width.tolist())):
        median[s, w] = distribution(kind, s, w).cut_points(2, 0.5)[1]
    r = np.array([median[s, w] for s, w in zip(size.tolist(), width.tolist())])
    x = size_parameter(r, wavelength, medium)
    with np.errstate(over="ignore"):
        xf = x.astype(np.float32)
    status = batch_spheres(xf, relative_index(m_real, m_imag, medium), None, 1).status
    return (np.asarray(status) != 0) & (x >= MIN_SIZE)


def _population_chunk(task):
    """One population per grid point, each at its own single wavelength,
    so that no point's integration depends on the other points of its
    chunk. A point that cannot be computed gets its status and NaN."""
    axes, shape = _grid(task)
    evaluate = task.evaluator or library_population
    size_name, width_name = task.names[3], task.names[4]
    flat = {k: v.ravel() for k, v in axes.items()}
    npts = flat["wavelength"].size
    names = POPULATION_SCALARS + tuple(k + "_error" for k in POPULATION_SCALARS)
    out = {k: np.full(npts, np.nan) for k in names}
    out["status"] = np.zeros(npts, dtype=np.int32)
    nang = 0 if task.angles is None else len(task.angles)
    for k in PHASE_MATRIX if nang else ():
        out[k] = np.full((npts, nang), np.nan)
    if task.moments:
        out["chi"] = np.full((npts, task.moments), np.nan)
    spheres = 0
    beyond = np.zeros(npts, dtype=bool)
    if evaluate is library_population and npts:
        beyond = _beyond_the_library(task.kind, flat[size_name], flat[width_name], flat["wavelength"],
                                     flat["m_real"], flat["m_imag"], task.medium)
    for i in range(npts):
        if beyond[i]:
            out["status"][i] = BEYOND_THE_LIBRARY
            continue
        m = complex(flat["m_real"][i], flat["m_imag"][i])
        status, r = population_point(evaluate, task.kind, float(flat[size_name][i]), float(flat[width_name][i]),
                                     float(flat["wavelength"][i]), m, task.medium, task.angles, task.moments,
                                     task.rtol, task.threads)
        out["status"][i] = status
        if r is None:
            continue
        spheres += int(r.spheres_evaluated)
        for k in POPULATION_SCALARS:
            out[k][i] = float(np.asarray(getattr(r, k)))
            out[k + "_error"][i] = float(np.asarray(getattr(r.error, k)))
        for k in PHASE_MATRIX if nang else ():
            out[k][i] = np.asarray(getattr(r, k)).reshape(nang)
        if task.moments:
            out["chi"][i] = np.asarray(r.moments).reshape(task.moments)
    result = {k: v.reshape(shape + v.shape[1:]) for k, v in out.items()}
    result["_spheres"] = spheres
    return result
