"""Bulk optical properties of a population of spheres with a size distribution.

The means over the distribution are integrals in ln r by adaptive
Gauss-Kronrod quadrature (see _quadrature), every quantity of every
wavelength refined together on one grid of radii, the spheres of each
refinement round evaluated by the batch library in one call. Phase-matrix
moments and expansion coefficients come from the amplitudes at
Gauss-Legendre cosines, enough of them that the projection is exact for
the polynomial degree of the largest sphere's phase function.

Tails. Without explicit r_min, r_max the range is cut where the mass of
the distribution outside it, weighted as each quantity is (r^2 for the
cross sections: efficiencies stay bounded; r^4 for the phase matrix: the
amplitudes grow like x^2), times twice the largest value of the quantity
per unit weight seen inside, is below rtol/5 of the quantity. The bound
enters the returned error estimate.
"""
import math
import warnings
from dataclasses import dataclass
from typing import Optional

import numpy as np

from . import _legendre, _quadrature
from ._batch import _spheres_float32
from ._checks import check_gain
from ._limits import MIN_SIZE
from .distributions import Distribution

_SCALARS = ("c_ext", "c_sca", "c_abs", "c_back", "g_sca")
_ELEMENTS = ("F11", "F12", "F33", "F34")
_EXPANSION = ("alpha1", "alpha2", "alpha3", "alpha4", "beta1", "beta2")
_CONVENTIONS = ("discrete_ordinate", "with_2l+1")

# Initial panels span at most this much in size parameter (the ripple of
# the efficiencies has a period near 1 in x, the interference structure
# several), at most this much in ln r, and at most the distribution's own
# width in ln r.
_PANEL_DX = 6.0
_PANEL_DLNR = 0.5
# Outside the radii that hold all but this fraction of the weighted mass
# on either side, the first panels need not resolve the ripple.
_CORE_FRACTION = 1e-4
_MAX_EVALUATIONS = 200_000
# The tolerance is shared: this part for what the cut tails could add,
# the rest for the quadrature. The first cut leaves this fraction of rtol
# of the weighted mass outside; the bound then decides whether to widen.
_TAIL_SHARE = 0.2
_FIRST_TAIL_FRACTION = 1e-3
# The efficiencies are single-precision numbers: below this the
# Gauss-Kronrod differences are rounding noise and no refinement helps.
_SMALLEST_RTOL = 1e-6


@dataclass(frozen=True)
class Expansion:
    """Expansion coefficients of the normalised scattering matrix in
    generalized spherical functions, l = 0 ... moments - 1 (Wigner
    d-functions d^l_mn(theta), with d^2_02 = sqrt(6)/4 sin^2 theta > 0):
        F11 = sum alpha1_l P_l,   F33 = F44 = sum alpha4_l P_l,
        F11 + F33 = sum (alpha2_l + alpha3_l) d^l_22,
        F11 - F33 = sum (alpha2_l - alpha3_l) d^l_2,-2,
        F12 = sum beta1_l d^l_02,   F34 = sum beta2_l d^l_02,
    using F22 = F11 and F44 = F33 for spheres; alpha1_0 = 1, alpha1_1 = 3 g.
    Each array has the wavelength axis first for a spectrum."""

    alpha1: np.ndarray
    alpha2: np.ndarray
    alpha3: np.ndarray
    alpha4: np.ndarray
    beta1: np.ndarray
    beta2: np.ndarray


@dataclass(frozen=True)
class PopulationError:
    """Estimated absolute errors of a Population's values, field for field,
    in the same units: the quadrature error (the larger of the summed and
    the root-sum-square Gauss-Kronrod differences) plus the bound on the
    cut tails, propagated to the ratios to first order."""

    c_ext: object
    c_sca: object
    c_abs: object
    c_back: object
    ssa: object
    g: object
    lidar_ratio: object
    F11: Optional[np.ndarray]
    F12: Optional[np.ndarray]
    F33: Optional[np.ndarray]
    F34: Optional[np.ndarray]
    moments: Optional[np.ndarray]
    expansion: Optional[Expansion]


@dataclass(frozen=True)
class Population:
    """Per-particle mean optical properties of a population of spheres.

    Units: radius and wavelength in one length unit of the caller's
    choosing (written "unit"), angles in degrees.

    wavelength: vacuum wavelength (unit); m: complex index of the
        particles (positive imaginary part absorbs); medium: real index of
        the surrounding medium. Scalars, or arrays along a leading
        wavelength axis for a spectrum, as are all values below.
    c_ext, c_sca, c_abs: mean extinction, scattering and absorption cross
        sections per particle (unit^2); c_ext = c_sca + c_abs. c_abs is the
        mean of the library's qext - qsca, so for spheres that absorb
        nothing it is rounding of about 1e-7 c_ext, of either sign.
    c_back: mean backscattering cross section (unit^2): 4 pi times the
        differential scattering cross section at 180 degrees.
    ssa: single-scattering albedo c_sca / c_ext.
    g: asymmetry parameter, the scattering-weighted mean cosine.
    lidar_ratio: extinction-to-backscatter ratio 4 pi c_ext / c_back (sr).
    volume, area: mean volume 4/3 pi <r^3> (unit^3) and projected area
        pi <r^2> (unit^2) per particle; q_ext, q_sca, q_abs, q_back are the
        cross sections per projected area.
    angles: the requested scattering angles (degrees) or None.
    F11, F12, F33, F34: scattering-matrix elements at angles, normalised so
        that F11 integrated over the sphere is 4 pi (phase_normalisation
        "4pi"): F11 = 4 pi <(|S1|^2 + |S2|^2)/2> / (k^2 c_sca), F12 from
        (|S2|^2 - |S1|^2)/2, F33 from Re(S2 S1*), F34 from Im(S2 S1*), k the
        wavenumber in the medium. -F12/F11 is the degree of linear
        polarisation (positive perpendicular to the scattering plane).
    moments: Legendre moments of F11, l = 0 ... moments-1. Convention
        "discrete_ordinate": chi_0 = 1, chi_1 = g and
        F11(mu) = sum (2l+1) chi_l P_l(mu); convention "with_2l+1": the
        coefficients (2l+1) chi_l themselves.
    expansion: an Expansion (generalized-spherical-function coefficients
        of the whole normalised matrix) when asked for, else None.
    error: a PopulationError with the estimated absolute error of every
        value above, in its units: the integration's error, not the
        library's own rounding (about 1e-6 relative; see library_error).
    rtol: the tolerance asked for: c_ext, c_sca, c_abs, F11 at every angle,
        g and ssa to rtol relative (g relative to max(g, 0.01), c_abs to
        max(c_abs, 1e-3 c_ext), F12, F33, F34 relative to F11), moments
        to rtol absolute (relative to chi_0 = 1).
    rtol_back: the tolerance of c_back and lidar_ratio (see population).
    r_range: (lowest, highest) radius integrated over (unit).
    spheres_evaluated: the number of spheres the library computed.
    library_error: the largest relative error of qsca the library itself
        is expected to make at the radii that carry weight (0 outside the
        region of small size parameter with index close to 1).
    """

    wavelength: object
    m: object
    medium: float
    c_ext: object
    c_sca: object
    c_abs: object
    c_back: object
    ssa: object
    g: object
    lidar_ratio: object
    volume: float
    area: float
    angles: Optional[np.ndarray]
    F11: Optional[np.ndarray]
    F12: Optional[np.ndarray]
    F33: Optional[np.ndarray]
    F34: Optional[np.ndarray]
    moments: Optional[np.ndarray]
    expansion: Optional[Expansion]
    error: PopulationError
    rtol: float
    rtol_back: float
    r_range: tuple
    spheres_evaluated: int
    library_error: float
    moment_convention: str = "discrete_ordinate"
    phase_normalisation: str = "4pi"
    index_convention: str = "positive imaginary part absorbs"

    @property
    def q_ext(self):
        """Extinction per projected area, c_ext / area."""
        return self.c_ext / self.area

    @property
    def q_sca(self):
        """Scattering per projected area, c_sca / area."""
        return self.c_sca / self.area

    @property
    def q_abs(self):
        """Absorption per projected area, c_abs / area."""
        return self.c_abs / self.area

    @property
    def q_back(self):
        """Backscattering per projected area, c_back / area."""
        return self.c_back / self.area


def _spheres(x, m, mu, threads):
    """Efficiencies and, when mu is given, amplitudes at the cosines mu of
    spheres of size parameters x (wavelengths x radii) and relative indices
    m (wavelengths x 1), from the batch library: (qext, qsca, qback, g, S1,
    S2, status) as float64 / complex128 arrays; rejected spheres carry NaN
    and a nonzero status.

    The requests are rounded to float32 here once and go to the library
    without the public binding's broadcasting and checks: the integration
    has already made them well-formed (finite, real x, cosines in [-1, 1]).
    The binding's accuracy warning is not issued: a population reports the
    library's error once, weighted, as library_error."""
    m = np.asarray(m, dtype=complex)
    with np.errstate(over="ignore", invalid="ignore"):
        x32 = np.ascontiguousarray(x, dtype=np.float32)
        m_re, m_im = np.empty_like(x32), np.empty_like(x32)
        m_re[...], m_im[...] = m.real, m.imag
    check_gain(m_im, False)
    eff, amp, status = _spheres_float32(x32, m_re, m_im, None if mu is None else np.ascontiguousarray(mu, float),
                                        threads)
    eff = eff.astype(float)
    s1 = s2 = None
    if amp is not None:
        s1 = np.empty(amp.shape[1:], np.complex128)
        s2 = np.empty_like(s1)
        s1.real, s1.imag, s2.real, s2.imag = amp
    if status.any():
        bad = status != 0
        eff[:, bad] = np.nan
        if amp is not None:
            s1[bad] = s2[bad] = np.nan
    return eff[0], eff[1], eff[2], eff[3], s1, s2, status


def _status_text(code):
    try:
        from ._batch import status_text
        return status_text(int(code))
    except (ImportError, AttributeError, OSError):
        return f"status {int(code)}"


class _Request:
    """What is integrated for one refractive index: the quantity layout,
    cosines and projection matrices, and the integrand."""

    def __init__(self, wavelength, m, medium, angles, moments, expansion, back_factor, threads):
        self.k = 2 * np.pi * medium / wavelength                  # wavenumber in the medium, 1/unit
        self.m_rel = (m / medium)[:, None]
        self.n_wl = wavelength.size
        self.angles = angles
        self.moments = moments
        self.expansion = expansion
        self.back_factor = back_factor
        self.threads = threads
        self.mu_angles = None if angles is None else np.cos(np.radians(angles))
        self.n_scalar = len(_SCALARS)
        self.n_ang = 0 if angles is None else angles.size
        self.n_mom = moments or 0
        self.n_proj = self.n_mom * (6 if expansion else 1)
        self.width = self.n_scalar + 4 * self.n_ang + self.n_proj

    def prepare(self, r_hi):
        """Gauss-Legendre cosines for the largest sphere of the range, and
        every cosine the amplitudes are asked at (mu_all: the requested
        angles', then the Gauss-Legendre ones; None when neither)."""
        self.mu_gl = self.projection = None
        self.mu_all = self.mu_angles
        if not self.n_mom:
            return
        terms = self._largest_term_count(r_hi)
        # The phase function of a sphere with N terms is a polynomial of
        # degree 2N in mu; times P_l, l < L, it is integrated exactly by
        # N + L/2 + 1 Gauss-Legendre points.
        n_gl = terms + self.n_mom // 2 + 2
        mu, w = _legendre.gauss_legendre(n_gl)
        self.mu_gl = mu
        tables = [_legendre.legendre_table(self.n_mom, mu)]
        if self.expansion:
            d02 = _legendre.wigner_d_table(self.n_mom, 0, 2, mu)
            tables += [_legendre.wigner_d_table(self.n_mom, 2, 2, mu), _legendre.wigner_d_table(self.n_mom, 2, -2, mu),
                       tables[0], d02, d02]
        # 2 pi / k^2 times the integral over mu: the l = 0 moment of S11 is
        # then the scattering cross section.
        self.projection = [2 * np.pi * (w[:, None] * t.T) for t in tables]
        self.mu_all = mu if self.mu_angles is None else np.concatenate([self.mu_angles, mu])

    def _largest_term_count(self, r_hi):
        """The number of series terms the library sums for the largest
        sphere at any wavelength (the count grows with x)."""
        from ._batch import coefficients
        counts = []
        for k, m in zip(self.k, self.m_rel[:, 0]):
            try:
                counts.append(len(coefficients(float(k * r_hi), complex(m))[0]))
            except ValueError:
                # Rejected: the integration itself will say so; until then
                # a count no accepted sphere exceeds (terms stay below 2x + 20).
                counts.append(int(2 * k * r_hi) + 20)
        return max(counts)

    def values(self, r, dist):
        """(points, wavelengths * width) integrand values at radii r, the
        density and the measure dr = r d(ln r) included.

        Each value is one product, quantity times density, written
        straight into its place of the (points, wavelengths, width) layout
        the quadrature reads."""
        x = self.k[:, None] * r[None, :]
        mu = self.mu_all
        qext, qsca, qback, g, s1, s2, status = _spheres(x, self.m_rel, mu, self.threads)
        if status.any():
            bad = np.unravel_index(np.flatnonzero(status != 0)[0], status.shape)
            raise ValueError(f"the sphere of radius {r[bad[1]]:.6g} (size parameter {x[bad]:.6g}, relative index "
                             f"{complex(np.broadcast_to(self.m_rel, x.shape)[bad]):.6g}) is outside what the "
                             f"library computes ({_status_text(status[bad])}), and the tolerance cannot be met "
                             f"without it")
        density = dist.pdf(r) * r
        v = np.empty((r.size, self.n_wl, self.width))
        rows = v.transpose(2, 1, 0)                                     # (width, wl, points) view
        area = np.pi * r * r
        np.multiply(area * qext, density, out=rows[0])
        np.multiply(area * qsca, density, out=rows[1])
        np.multiply(area * (qext - qsca), density, out=rows[2])
        np.multiply(area * qback, density, out=rows[3])
        np.multiply(area * qsca * g, density, out=rows[4])
        if mu is not None:
            k2 = (self.k ** 2)[:, None, None]
            i1, i2 = abs(s1) ** 2, abs(s2) ** 2
            cross = s2 * np.conj(s1)
            s11, s12, s33, s34 = (i1 + i2) / 2 / k2, (i2 - i1) / 2 / k2, cross.real / k2, cross.imag / k2
            a, n = self.n_ang, self.n_scalar
            if a:
                for j, element in enumerate((s11, s12, s33, s34)):
                    np.multiply(element[:, :, :a].transpose(2, 0, 1), density, out=rows[n + j * a:n + (j + 1) * a])
            if self.n_mom:
                gl = slice(a, None)
                sources = [s11]
                if self.expansion:
                    sources += [s11 + s33, s11 - s33, s33, s12, s34]
                start = n + 4 * a
                for src, proj in zip(sources, self.projection):
                    np.multiply(np.einsum("wti,il->lwt", src[:, :, gl], proj), density,
                                out=rows[start:start + self.n_mom])
                    start += self.n_mom
        return v.reshape(r.size, -1)

    def scales(self, total):
        """(wl, width) magnitudes each quantity's tolerance is relative to."""
        t = total.reshape(self.n_wl, self.width)
        s = np.abs(t)
        np.maximum(s[:, 2], 1e-3 * s[:, 0], out=s[:, 2])
        s[:, 3] *= self.back_factor
        np.maximum(s[:, 4], 1e-2 * s[:, 1], out=s[:, 4])
        a, n = self.n_ang, self.n_scalar
        if a:
            f11 = s[:, n:n + a]
            for j in range(1, 4):
                s[:, n + j * a:n + (j + 1) * a] = f11
        if self.n_proj:
            s[:, n + 4 * a:] = abs(t[:, n + 4 * a])[:, None]
        return s

    def weight_exponents(self):
        e = np.full(self.width, 4)
        e[:self.n_scalar] = 2
        return e


def _initial_edges(lo, hi, k_max, width, breakpoints, core):
    """Panel edges in ln r from lo to hi: steps of at most _PANEL_DLNR and
    the distribution's width in ln r, and inside the core (ln r interval)
    at most _PANEL_DX in size parameter, so that the first estimates see
    the ripple where the weight lies. Outside it refinement alone decides."""
    step_cap = min(_PANEL_DLNR, max(width, 1e-6))
    edges = [lo]
    t = lo
    while t < hi:
        step = step_cap
        if core[0] <= t < core[1]:
            step = min(step, _PANEL_DX / (k_max * math.exp(t)))
        t = min(t + step, hi)
        edges.append(t)
    inner = [math.log(b) for b in breakpoints if lo < math.log(b) < hi]
    return np.unique(np.concatenate([edges, inner]))


def _range(dist, request, fraction, r_floor):
    """Integration range: the explicit truncation, or the cut points of
    the weighted tails at the given fraction."""
    lo, hi = dist.cut_points(2, fraction)
    if request.n_ang or request.n_mom:
        lo4, hi4 = dist.cut_points(4, fraction)
        lo, hi = min(lo, lo4), max(hi, hi4)
    if dist.r_min is not None:
        lo = max(lo, dist.r_min)
    if dist.r_max is not None:
        hi = min(hi, dist.r_max)
    return max(lo, r_floor), hi


def _smallest_radius(request):
    """The library computes no sphere below x = MIN_SIZE; what lies below
    is covered by the tail bound like any cut tail."""
    return MIN_SIZE * 1.0000001 / float(request.k.min())


def _integrate_component(dist, request, rtol):
    """(totals, errors) of one refractive index, each (wl, width), the range
    used and the spheres evaluated."""
    r_floor = _smallest_radius(request)
    fraction = rtol * _FIRST_TAIL_FRACTION
    spent = 0
    exponents = request.weight_exponents()
    for _ in range(6):
        lo, hi = _range(dist, request, fraction, r_floor)
        request.prepare(hi)
        core = [math.log(r) for r in _range(dist, request, _CORE_FRACTION, r_floor)]
        edges = _initial_edges(math.log(lo), math.log(hi), float(request.k.max()), dist.log_width(),
                               dist.breakpoints(), core)

        def tolerance(total):
            return (1 - _TAIL_SHARE) * rtol * request.scales(total).ravel()

        try:
            quad = _quadrature.integrate(lambda t: request.values(np.exp(t), dist), edges, tolerance,
                                         _MAX_EVALUATIONS)
        except _quadrature.NotConverged as failed:
            total, error, allowed, evaluations = failed.args
            worst = np.argmax(error / np.maximum(allowed, 1e-300)) % request.width
            raise ArithmeticError(
                f"rtol = {rtol:g} cannot be met: after {evaluations} sphere evaluations the error estimate of "
                f"{_quantity_name(request, worst)} stays {float(np.max(error / np.maximum(allowed, 1e-300))):.3g} "
                f"times above what rtol allows (the single-precision efficiencies carry about 1e-6 relative "
                f"rounding, more for small spheres with an index close to 1, qback more at large size "
                f"parameters); ask for a larger rtol") from None
        spent += quad.evaluations * request.n_wl
        bound = _tail_bound(dist, quad, exponents, lo, hi, request)
        scale = request.scales(quad.total)
        excess = bound / np.maximum(_TAIL_SHARE * rtol * scale, 1e-300)
        if np.all(excess <= 1) or (dist.r_min is not None and dist.r_max is not None and lo > r_floor):
            total = quad.total.reshape(request.n_wl, request.width)
            error = quad.error.reshape(request.n_wl, request.width) + bound
            return total, error, (lo, hi), spent
        new_lo, new_hi = _range(dist, request, fraction / (4 * float(excess.max())), r_floor)
        if new_lo >= lo and new_hi <= hi:
            break
        fraction /= 4 * float(excess.max())
    raise ArithmeticError(f"rtol = {rtol:g} cannot be met: the cut tails of {dist!r} could still add "
                          f"{float(excess.max()):.3g} times the allowed error, and the range cannot be widened "
                          f"(radius {r_floor:.3g} is the smallest the library computes at these wavelengths)")


def _tail_bound(dist, quad, exponents, lo, hi, request):
    """(wl, width) bound on what the cut tails could add: 2 max|f / r^k|
    over the nodes times the mass of <r^k> outside [lo, hi]."""
    t = quad.nodes.ravel()
    r = np.exp(t)
    density = dist.pdf(r) * r
    f = quad.values.reshape(t.size, request.n_wl, request.width)
    bound = np.zeros((request.n_wl, request.width))
    for k in np.unique(exponents):
        cols = exponents == k
        below, above = dist.tail_fractions(int(k), lo, hi)
        if below + above == 0:
            continue
        with np.errstate(divide="ignore", invalid="ignore"):
            h = np.where(density[:, None, None] > 0, abs(f[:, :, cols]) / (density * r ** k)[:, None, None], 0)
        bound[:, cols] = 2 * h.max(axis=0) * (below + above) * dist.moment(int(k))
    return bound


def _quantity_name(request, column):
    n, a = request.n_scalar, request.n_ang
    if column < n:
        return ("c_ext", "c_sca", "c_abs", "c_back", "g")[column]
    if column < n + 4 * a:
        j, i = divmod(column - n, a)
        return f"{_ELEMENTS[j]} at {request.angles[i]:g} degrees"
    j, l = divmod(column - n - 4 * a, request.n_mom)
    if j == 0:
        return f"moment {l}"
    return f"expansion coefficient {l} of {('alpha2+alpha3', 'alpha2-alpha3', 'alpha4', 'beta1', 'beta2')[j - 1]}"


def _components(distribution, m):
    """[(distribution, m, number fraction)] for an internal or external mixture."""
    if isinstance(distribution, Distribution):
        if m is None:
            raise ValueError("m is needed unless the distribution is an external mixture")
        return [(distribution, m, 1.0)]
    try:
        parts = [tuple(p) for p in distribution]
    except TypeError:
        raise TypeError(f"distribution must be a Distribution or a list of (distribution, m, number fraction), "
                        f"got {distribution!r}") from None
    if not parts or any(len(p) != 3 or not isinstance(p[0], Distribution) for p in parts):
        raise TypeError("an external mixture is a non-empty list of (distribution, m, number fraction)")
    if m is not None:
        raise ValueError("m must be None for an external mixture: each part carries its own index")
    total = sum(float(p[2]) for p in parts)
    if not total > 0 or any(not float(p[2]) >= 0 for p in parts):
        raise ValueError("the number fractions of an external mixture must be non-negative and not all zero")
    return [(d, mi, float(f) / total) for d, mi, f in parts]


def _as_index(m, shape):
    m = np.asarray(m, dtype=complex)
    if not np.all(np.isfinite(m)):
        raise ValueError("m must be finite")
    return np.broadcast_to(m, shape).astype(complex).ravel()


def population(distribution, wavelength, m, medium=1.0, angles=None, moments=None, rtol=1e-4, *,
               moment_convention="discrete_ordinate", expansion=False, rtol_back=None, threads=None):
    """Per-particle mean optical properties of a population of spheres.

    Parameters
    ----------
    distribution : Distribution or list of (Distribution, m, fraction)
        The size distribution (quenlite.lognormal, gamma, modified_gamma,
        power_law, tabulated, or a sum of them: an internal mixture), or an
        external mixture: parts with their own complex index and number
        fraction (then m is None).
    wavelength : float or array
        Vacuum wavelength, in the length unit of the radii ("unit").
    m : complex or array
        Complex refractive index of the particles, positive imaginary part
        absorbing; broadcast against wavelength for a spectrum.
    medium : float
        Real refractive index of the surrounding medium. The size parameter
        is 2 pi r medium / wavelength, the relative index m / medium.
    angles : array of float, optional
        Scattering angles in degrees (0 ... 180) for F11, F12, F33, F34.
    moments : int, optional
        Number of Legendre moments of F11 to return (l = 0 ... moments-1).
    rtol : float
        Relative tolerance, 1e-6 or more (see Population.rtol for what each
        quantity is relative to).
    moment_convention : "discrete_ordinate" or "with_2l+1"
        chi_l with F11 = sum (2l+1) chi_l P_l, or the coefficients (2l+1) chi_l.
    expansion : bool
        Also the generalized-spherical-function coefficients (needs moments).
    rtol_back : float, optional
        Relative tolerance of c_back and the lidar ratio; max(rtol, 1e-3)
        when not given. The backscattering efficiency is an alternating
        sum that the single-precision library carries to 3 to 4 digits at
        large size parameters, and it oscillates faster in size than any
        other quantity: a tighter tolerance costs many spheres and buys no
        digits the library has.
    threads : int, optional
        Threads of the batch library (None: every CPU the process may use).
        The result is the same bits for every thread count.

    Returns
    -------
    Population
        Frozen; its docstring lists every field with its unit and convention.

    Raises
    ------
    ValueError for bad arguments, or when a sphere the tolerance needs is
    beyond what the library computes; ArithmeticError when rtol cannot be
    met within the evaluation budget or the tails cannot be bounded.
    """
    if moment_convention not in _CONVENTIONS:
        raise ValueError(f"moment_convention must be one of {_CONVENTIONS}, got {moment_convention!r}")
    rtol = float(rtol)
    if not rtol >= _SMALLEST_RTOL or not math.isfinite(rtol):
        raise ValueError(f"rtol must be at least {_SMALLEST_RTOL:g} (the library's efficiencies are single "
                         f"precision), got {rtol!r}")
    if not (isinstance(medium, (int, float, np.floating, np.integer)) and math.isfinite(medium) and medium > 0):
        raise ValueError(f"medium must be a positive real index, got {medium!r}")
    if moments is not None:
        if isinstance(moments, bool) or int(moments) != moments or moments < 1:
            raise ValueError(f"moments must be a positive integer, got {moments!r}")
        moments = int(moments)
    if expansion and not moments:
        raise ValueError("expansion=True needs moments (the number of coefficients)")
    if angles is not None:
        angles = np.atleast_1d(np.asarray(angles, dtype=float))
        if angles.ndim != 1 or angles.size == 0 or not np.all((angles >= 0) & (angles <= 180)):
            raise ValueError("angles must be a non-empty one-dimensional list of degrees between 0 and 180")
    rtol_back = max(rtol, 1e-3) if rtol_back is None else float(rtol_back)
    if not rtol_back >= rtol:
        raise ValueError(f"rtol_back must be at least rtol, got {rtol_back!r}")
    parts = _components(distribution, m)
    wl = np.asarray(wavelength, dtype=float)
    spectrum_shape = np.broadcast_shapes(wl.shape, *(np.shape(p[1]) for p in parts))
    if len(spectrum_shape) > 1:
        raise ValueError("wavelength and m must be scalars or one-dimensional")
    spectral = len(spectrum_shape) == 1
    wl = np.broadcast_to(wl, spectrum_shape).ravel()
    if not np.all(np.isfinite(wl) & (wl > 0)):
        raise ValueError("wavelength must be positive and finite")

    totals = errors = None
    r_lo, r_hi, spent = math.inf, 0.0, 0
    area = volume = 0.0
    library_error = 0.0
    for dist, mi, fraction in parts:
        if fraction == 0:
            continue
        request = _Request(wl, _as_index(mi, wl.shape), float(medium), angles, moments, expansion,
                           rtol_back / rtol, threads)
        first = _range(dist, request, rtol * _FIRST_TAIL_FRACTION, _smallest_radius(request))
        part_error = _library_error(dist, request, *first)
        if part_error > rtol:
            # Said before integrating: the library's noise may then keep
            # the tolerance from being met at all.
            warnings.warn(f"the library's own error of qsca reaches {part_error:.2g} relative at radii this "
                          f"population weights (small size parameters with the index close to 1), above rtol = "
                          f"{rtol:g}", RuntimeWarning, stacklevel=2)
        library_error = max(library_error, part_error)
        t, e, (lo, hi), n = _integrate_component(dist, request, rtol)
        totals = fraction * t if totals is None else totals + fraction * t
        errors = fraction * e if errors is None else errors + fraction * e
        r_lo, r_hi, spent = min(r_lo, lo), max(r_hi, hi), spent + n
        area += fraction * math.pi * dist.moment(2)
        volume += fraction * 4 / 3 * math.pi * dist.moment(3)
    out = _assemble(request, totals, errors, moment_convention)
    values, err = (_squeeze(out[key], spectral) for key in ("values", "error"))
    m_out = np.asarray(parts[0][1], dtype=complex) if len(parts) == 1 else None
    if m_out is not None:
        m_out = np.broadcast_to(m_out, wl.shape).copy() if spectral else complex(m_out)
    return Population(wavelength=wl if spectral else float(wl[0]), m=m_out, medium=float(medium), volume=volume,
                      area=area, angles=angles, error=PopulationError(**err), rtol=rtol, rtol_back=rtol_back,
                      r_range=(r_lo, r_hi),
                      spheres_evaluated=spent, library_error=library_error, moment_convention=moment_convention,
                      **values)


def _squeeze(fields, spectral):
    """Drops the wavelength axis of a single-wavelength result: scalars
    become floats, arrays lose their first axis."""
    if spectral:
        return fields
    out = {}
    for name, v in fields.items():
        if v is None:
            out[name] = None
        elif isinstance(v, Expansion):
            out[name] = Expansion(*(getattr(v, f)[0] for f in _EXPANSION))
        elif np.ndim(v) == 1:
            out[name] = float(v[0])
        else:
            out[name] = v[0]
    return out


try:
    from ._accuracy import expected_relative_error as _expected_relative_error
except ImportError:  # the accuracy map is optional for the computation itself
    _expected_relative_error = None
# The measured map ends at x = 1: beyond it the expected error is 0, so a
# range whose smallest size parameter lies beyond needs no look-up.
_ACCURACY_MAP_END = 1.01


def _library_error(dist, request, lo, hi):
    """The largest relative error of qsca the library is expected to make
    at the radii holding all but 1e-3 of the volume's peak density."""
    if _expected_relative_error is None or float(request.k.min()) * lo > _ACCURACY_MAP_END:
        return 0.0
    r = np.exp(np.linspace(math.log(lo), math.log(hi), 64))
    weight = dist.pdf(r) * r ** 3
    carries = weight > 1e-3 * weight.max()
    x = request.k[:, None] * r[None, carries]
    e = np.asarray(_expected_relative_error(x, np.broadcast_to(request.m_rel, x.shape)), dtype=float)
    return float(e.max()) if e.size else 0.0


def _assemble(request, totals, errors, convention):
    """Values and errors of the result's fields from the integrals."""
    n, a = request.n_scalar, request.n_ang
    t, e = totals, errors
    ext, sca, ab, back, gs = (t[:, j] for j in range(5))
    d_ext, d_sca, d_ab, d_back, d_gs = (e[:, j] for j in range(5))
    with np.errstate(divide="ignore", invalid="ignore"):
        ssa, g = sca / ext, gs / sca
        lidar = 4 * np.pi * ext / back
        values = dict(c_ext=ext, c_sca=sca, c_abs=ab, c_back=back, ssa=ssa, g=g, lidar_ratio=lidar,
                      F11=None, F12=None, F33=None, F34=None, moments=None, expansion=None)
        error = dict(c_ext=d_ext, c_sca=d_sca, c_abs=d_ab, c_back=d_back,
                     ssa=abs(ssa) * (d_sca / abs(sca) + d_ext / abs(ext)),
                     g=(d_gs + abs(g) * d_sca) / abs(sca),
                     lidar_ratio=abs(lidar) * (d_ext / abs(ext) + d_back / abs(back)),
                     F11=None, F12=None, F33=None, F34=None, moments=None, expansion=None)
        if a:
            norm = (4 * np.pi / sca)[:, None]
            f11 = t[:, n:n + a] * norm
            d11 = e[:, n:n + a] * norm
            for j, name in enumerate(_ELEMENTS):
                block = slice(n + j * a, n + (j + 1) * a)
                values[name] = t[:, block] * norm
                error[name] = e[:, block] * norm + abs(values[name]) * (d_sca / abs(sca))[:, None]
            values["F11"], error["F11"] = f11, d11 + abs(f11) * (d_sca / abs(sca))[:, None]
        if request.n_mom:
            L = request.n_mom
            base = n + 4 * a
            blocks = [t[:, base + j * L:base + (j + 1) * L] for j in range(request.n_proj // L)]
            dblocks = [e[:, base + j * L:base + (j + 1) * L] for j in range(request.n_proj // L)]
            m0, dm0 = blocks[0][:, :1], dblocks[0][:, :1]

            def normalise(b, db, factor):
                v = b / m0
                return factor * v, factor * (db + abs(v) * dm0) / abs(m0)

            two_l = 2 * np.arange(L) + 1
            chi, dchi = normalise(blocks[0], dblocks[0], 1.0)
            if convention == "with_2l+1":
                chi, dchi = chi * two_l, dchi * two_l
            values["moments"], error["moments"] = chi, dchi
            if request.expansion:
                c = [normalise(b, db, two_l) for b, db in zip(blocks, dblocks)]
                a1, (p23, dp23), (m23, dm23), a4, b1, b2 = c
                values["expansion"] = Expansion(a1[0], (p23 + m23) / 2, (p23 - m23) / 2, a4[0], b1[0], b2[0])
                error["expansion"] = Expansion(a1[1], (dp23 + dm23) / 2, (dp23 + dm23) / 2, a4[1], b1[1], b2[1])
    return {"values": values, "error": error}
