"""Size distributions of spheres: number densities in radius.

Every distribution is a small immutable object. Radii are in one length
unit of the caller's choosing (the same unit as the wavelength handed to
`population`); densities are per unit radius in that unit.

- `pdf(r)` is the number density n(r) = dN/dr, normalised to one particle
  over the distribution's range;
- `moment(k)` is the mean <r^k> (unit^k);
- `r_eff = <r^3>/<r^2>` and `v_eff = <r^4><r^2>/<r^3>^2 - 1` are the
  effective radius (unit) and the dimensionless effective variance;
- `r_min`, `r_max` are the explicit truncation, or None where the
  distribution runs to 0 or infinity: `population` then cuts the tails
  itself, where what they could add is below its tolerance;
- `number` is the weight of the distribution in a sum of modes:
  `mode_a + mode_b` is the number-weighted mixture, `0.3 * mode_a` scales a
  mode's weight (an internal mixture: one refractive index for all).

An external mixture, where each mode has its own refractive index, is a
list of (distribution, m, number fraction) handed to `population`.

Means and tail masses are computed by composite Gauss-Legendre quadrature
in ln r over the range that holds all but 1e-30 of every moment up to r^8,
so truncated and untruncated distributions share one code path and the
moments are good to double rounding.
"""
import functools
import math

import numpy as np

# Composite Gauss-Legendre in ln r for moments and tail masses: 200 panels
# of 8 nodes over a span that holds the whole distribution; the densities
# are smooth on that scale, so the panel sums are exact to rounding.
_PANELS = 200
_NODES, _WEIGHTS = np.polynomial.legendre.leggauss(8)
_HIGHEST_MOMENT = 8
_NEGLIGIBLE_LOG = 70.0   # e^-70 = 4e-31 of the peak


def _memoised(method):
    """Caches a method's results on the instance: distributions do not
    change once made, and integration asks for the same moments and tails
    many times."""
    @functools.wraps(method)
    def cached(self, *args):
        store = self.__dict__.setdefault("_memo", {})
        key = (method.__name__,) + args
        if key not in store:
            store[key] = method(self, *args)
        return store[key]
    return cached


class Distribution:
    """A number density of sphere radii; see the module documentation."""

    number = 1.0

    def __init__(self, r_min=None, r_max=None):
        if r_min is not None and not (math.isfinite(r_min) and r_min > 0):
            raise ValueError(f"r_min must be positive and finite, got {r_min!r}")
        if r_max is not None and not (math.isfinite(r_max) and r_max > 0):
            raise ValueError(f"r_max must be positive and finite, got {r_max!r}")
        if r_min is not None and r_max is not None and not r_min < r_max:
            raise ValueError(f"r_min must be below r_max, got {r_min!r} and {r_max!r}")
        self.r_min = None if r_min is None else float(r_min)
        self.r_max = None if r_max is None else float(r_max)
        lo, hi = self._natural_span()
        if self.r_min is not None:
            lo = math.log(self.r_min)
        if self.r_max is not None:
            hi = math.log(self.r_max)
        if not lo < hi:
            raise ValueError(f"the range r_min = {r_min!r} ... r_max = {r_max!r} holds no particles of {self!r}")
        self._grid = _moment_grid(lo, hi, tuple(self.breakpoints()))
        self._norm = self._raw_integral(0)
        if not self._norm > 0:
            raise ValueError(f"{self!r} holds no particles in its range")

    # Subclasses define _log_shape(t): the log of r n(r) at r = e^t, up to
    # a constant, and _natural_span(): an interval of ln r outside which
    # every moment up to r^8 is below e^-70 of its peak.

    def pdf(self, r):
        """Number density dN/dr (per unit radius) at radii r, normalised to
        one particle over [r_min, r_max]; zero outside."""
        r = np.asarray(r, dtype=float)
        with np.errstate(divide="ignore", invalid="ignore"):
            t = np.log(r)
            value = np.where(r > 0, np.exp(self._log_shape(t) - self._peak) / (r * self._norm), 0.0)
        keep = np.isfinite(value)
        if self.r_min is not None:
            keep &= r >= self.r_min
        if self.r_max is not None:
            keep &= r <= self.r_max
        return np.where(keep, value, 0.0)

    @_memoised
    def moment(self, k):
        """The mean <r^k> over the distribution (unit^k)."""
        return self._raw_integral(k) / self._norm

    @property
    def r_eff(self):
        """Effective radius <r^3>/<r^2> (unit)."""
        return self.moment(3) / self.moment(2)

    @property
    def v_eff(self):
        """Effective variance <r^4><r^2>/<r^3>^2 - 1 (dimensionless)."""
        return self.moment(4) * self.moment(2) / self.moment(3) ** 2 - 1.0

    def span(self):
        """(lowest, highest) radius of the range the distribution's mass
        lies in (unit); the truncation where given."""
        return math.exp(self._grid[2][0]), math.exp(self._grid[2][-1])

    def breakpoints(self):
        """Radii where the density is not smooth (unit)."""
        return [r for r in (self.r_min, self.r_max) if r is not None]

    @_memoised
    def tail_fractions(self, k, r_lo, r_hi):
        """The fractions of <r^k> that lie below r_lo and above r_hi: whole
        panels of the moment grid from their cumulative sums, the panel a
        cut falls in by its own 8-point rule up to the cut."""
        below = self._mass_below(k, math.log(r_lo)) if r_lo > 0 else 0.0
        above = 1.0 - self._mass_below(k, math.log(r_hi))
        return max(below, 0.0), max(above, 0.0)

    def _mass_below(self, k, cut):
        panels, cumulative = self._panel_masses(k)
        edges = self._grid[2]
        if cut <= edges[0]:
            return 0.0
        if cut >= edges[-1]:
            return 1.0
        i = int(np.searchsorted(edges, cut, side="right")) - 1
        half = (cut - edges[i]) / 2
        t = edges[i] + half + half * _NODES
        part = float(np.sum(half * _WEIGHTS * np.exp(self._log_shape(t) - self._peak + k * t)))
        return (cumulative[i] + part) / cumulative[-1]

    @_memoised
    def _panel_masses(self, k):
        """Each panel's share of the raw k-th moment and their running sum
        (with a leading 0)."""
        panels = self._weighted(k).sum(axis=1)
        return panels, np.concatenate([[0.0], np.cumsum(panels)])

    @_memoised
    def _weighted(self, k):
        """The raw k-th moment's integrand times the grid's weights, at the
        grid's nodes (panels x 8): shared by the moments, tail masses and
        cut points of one k."""
        t, w, _ = self._grid
        weighted = w * np.exp(self._log_shape(t) - self._peak + k * t)
        weighted.flags.writeable = False
        return weighted

    @_memoised
    def cut_points(self, k, fraction):
        """The widest radii r_lo, r_hi (within the range) such that at most
        `fraction` of <r^k> lies below r_lo and at most that much above r_hi."""
        f = self._weighted(k).ravel()
        tt = self._grid[0].ravel()
        total = f.sum()
        below = np.cumsum(f) / total
        above = np.cumsum(f[::-1])[::-1] / total
        lo_i = np.searchsorted(below, fraction, side="right")
        hi_i = np.searchsorted(-above, -fraction, side="left") - 1
        lo_i = min(max(lo_i - 1, 0), tt.size - 1)
        hi_i = max(min(hi_i + 1, tt.size - 1), lo_i)
        lo = self.r_min if self.r_min is not None and lo_i == 0 else math.exp(tt[lo_i])
        hi = self.r_max if self.r_max is not None and hi_i == tt.size - 1 else math.exp(tt[hi_i])
        return lo, hi

    @_memoised
    def log_width(self):
        """A length scale of the density in ln r (its standard deviation)."""
        m1 = self._ln_moment(1)
        return math.sqrt(max(self._ln_moment(2) - m1 * m1, 0.0))

    def _ln_moment(self, p):
        f = self._weighted(0)
        return float((f * self._grid[0] ** p).sum() / f.sum())

    def _raw_integral(self, k):
        if not hasattr(self, "_peak"):
            self._peak = float(np.max(self._log_shape(self._grid[0])))
        return float(np.sum(self._weighted(k)))

    def __add__(self, other):
        return Mixture([self, other])

    def __mul__(self, weight):
        return _Weighted(self, weight)

    __rmul__ = __mul__


@functools.lru_cache(maxsize=64)
def _moment_grid(lo, hi, breakpoints, panels=_PANELS):
    """Nodes t (panels x 8), weights in ln r and the panel edges over
    [lo, hi], with an edge at every breakpoint of the density (a tuple).
    Read-only and shared: distributions of the same span, made again for
    every population of a loop, reuse one grid."""
    inner = [math.log(r) for r in breakpoints if lo < math.log(r) < hi]
    edges = np.unique(np.concatenate([np.linspace(lo, hi, panels + 1), inner]))
    half = (edges[1:] - edges[:-1]) / 2
    t = (edges[:-1] + half)[:, None] + half[:, None] * _NODES[None, :]
    grid = t, half[:, None] * _WEIGHTS[None, :], edges
    for a in grid:
        a.flags.writeable = False
    return grid


def _positive(name, value):
    if not (isinstance(value, (int, float, np.floating, np.integer)) and math.isfinite(value) and value > 0):
        raise ValueError(f"{name} must be positive and finite, got {value!r}")
    return float(value)


class Lognormal(Distribution):
    """n(r) = exp(-(ln r - ln r_median)^2 / (2 ln^2 sigma_g)) / (sqrt(2 pi) r ln sigma_g).

    r_median: number median radius (unit); sigma_g: geometric standard
    deviation (> 1, dimensionless). Untruncated, <r^k> =
    r_median^k exp(k^2 ln^2 sigma_g / 2)."""

    def __init__(self, r_median, sigma_g, r_min=None, r_max=None):
        self.r_median = _positive("r_median", r_median)
        sigma_g = _positive("sigma_g", sigma_g)
        if not sigma_g > 1:
            raise ValueError(f"sigma_g must be greater than 1, got {sigma_g!r}")
        self.sigma_g = sigma_g
        self._mu, self._s = math.log(self.r_median), math.log(sigma_g)
        super().__init__(r_min, r_max)

    def _log_shape(self, t):
        return -0.5 * ((t - self._mu) / self._s) ** 2

    def _natural_span(self):
        reach = math.sqrt(2 * _NEGLIGIBLE_LOG) + _HIGHEST_MOMENT * self._s
        return self._mu - reach * self._s, self._mu + reach * self._s

    def __repr__(self):
        return _repr("lognormal", self, r_median=self.r_median, sigma_g=self.sigma_g)


class ModifiedGamma(Distribution):
    """n(r) = a r^alpha exp(-b r^gamma).

    a: the number of particles per unit radius at the scale r = 1 (sets the
    mode's weight in a sum of modes: its number is a Gamma((alpha+1)/gamma)
    / (gamma b^((alpha+1)/gamma)), or the integral over the truncation);
    alpha > -1; b > 0 (unit^-gamma); gamma > 0. Untruncated,
    <r^k> = Gamma((alpha+1+k)/gamma) / Gamma((alpha+1)/gamma) b^(-k/gamma)."""

    def __init__(self, a, alpha, b, gamma, r_min=None, r_max=None):
        self.a = _positive("a", a)
        if not (math.isfinite(alpha) and alpha > -1):
            raise ValueError(f"alpha must be greater than -1, got {alpha!r}")
        self.alpha = float(alpha)
        self.b = _positive("b", b)
        self.gamma = _positive("gamma", gamma)
        super().__init__(r_min, r_max)
        # a r^alpha exp(-b r^gamma) integrated over the range.
        self.number = self.a * math.exp(self._peak) * self._norm

    def _log_shape(self, t):
        return (self.alpha + 1) * t - self.b * np.exp(self.gamma * t)

    def _natural_span(self):
        p = self.alpha + 1
        mode = math.log(p / (self.b * self.gamma)) / self.gamma
        far = (2 * (p + _HIGHEST_MOMENT) / self.gamma + 2 * _NEGLIGIBLE_LOG) / self.b
        return mode - (_NEGLIGIBLE_LOG + 5) / p, max(math.log(far) / self.gamma, mode + 1.0)

    def __repr__(self):
        return _repr("modified_gamma", self, a=self.a, alpha=self.alpha, b=self.b, gamma=self.gamma)


class Gamma(ModifiedGamma):
    """n(r) proportional to r^((1 - 3 v_eff)/v_eff) exp(-r / (r_eff v_eff)),
    the gamma distribution in its effective radius (unit) and effective
    variance (0 < v_eff < 1/2) form; untruncated, its r_eff and v_eff are
    exactly the two arguments."""

    def __init__(self, r_eff, v_eff, r_min=None, r_max=None):
        r_eff = _positive("r_eff", r_eff)
        v_eff = _positive("v_eff", v_eff)
        if not v_eff < 0.5:
            raise ValueError(f"v_eff must be below 1/2, got {v_eff!r}")
        self.r_eff_given, self.v_eff_given = r_eff, v_eff
        super().__init__(1.0, (1 - 3 * v_eff) / v_eff, 1 / (r_eff * v_eff), 1.0, r_min, r_max)
        self.number = 1.0

    def __repr__(self):
        return _repr("gamma", self, r_eff=self.r_eff_given, v_eff=self.v_eff_given)


class PowerLaw(Distribution):
    """n(r) proportional to r^exponent on [r_min, r_max] (unit); a Junge
    distribution dN/dlnr ~ r^-3 is exponent = -4."""

    def __init__(self, exponent, r_min, r_max):
        if not math.isfinite(exponent):
            raise ValueError(f"exponent must be finite, got {exponent!r}")
        if r_min is None or r_max is None:
            raise ValueError("a power law needs both r_min and r_max")
        self.exponent = float(exponent)
        super().__init__(r_min, r_max)

    def _log_shape(self, t):
        return (self.exponent + 1) * t

    def _natural_span(self):
        return math.log(self.r_min), math.log(self.r_max)

    def __repr__(self):
        return _repr("power_law", self, exponent=self.exponent)


class Tabulated(Distribution):
    """n(r) from samples: dN/dr at increasing radii r (unit), linear in r
    between samples and zero outside [r[0], r[-1]]; normalised to one
    particle."""

    def __init__(self, r, n):
        r = np.asarray(r, dtype=float)
        n = np.asarray(n, dtype=float)
        if r.ndim != 1 or r.shape != n.shape or r.size < 2:
            raise ValueError("r and n must be one-dimensional, of the same length, at least 2")
        if not (np.all(np.isfinite(r)) and np.all(np.isfinite(n))):
            raise ValueError("r and n must be finite")
        if not (r[0] > 0 and np.all(np.diff(r) > 0)):
            raise ValueError("r must be positive and strictly increasing")
        if np.any(n < 0) or not np.any(n > 0):
            raise ValueError("n must be non-negative and not all zero")
        self.r, self.n = r, n
        super().__init__(float(r[0]), float(r[-1]))

    def _log_shape(self, t):
        r = np.exp(t)
        with np.errstate(divide="ignore"):
            return np.log(r * np.interp(r, self.r, self.n))

    def _natural_span(self):
        return math.log(self.r[0]), math.log(self.r[-1])

    def breakpoints(self):
        return list(self.r)

    def __repr__(self):
        return f"tabulated(<{self.r.size} samples from {self.r[0]:g} to {self.r[-1]:g}>)"


class _Weighted:
    """A distribution with its number weight scaled (only for building sums)."""

    def __init__(self, dist, weight):
        self.dist, self.weight = dist, _positive("weight", weight)

    def __add__(self, other):
        return Mixture([self, other])

    __radd__ = __add__


class Mixture(Distribution):
    """A number-weighted sum of modes sharing one refractive index:
    n(r) = sum_i N_i n_i(r) / sum_i N_i, with N_i each mode's number."""

    def __init__(self, modes):
        self.modes, self.weights = [], []
        for mode in modes:
            weight = 1.0
            while isinstance(mode, _Weighted):
                weight *= mode.weight
                mode = mode.dist
            if isinstance(mode, Mixture):
                self.modes += mode.modes
                self.weights += [weight * w for w in mode.weights]
            elif isinstance(mode, Distribution):
                self.modes.append(mode)
                self.weights.append(weight * mode.number)
            else:
                raise TypeError(f"a mixture is made of distributions, got {mode!r}")
        total = sum(self.weights)
        self.fractions = [w / total for w in self.weights]
        self.number = total
        self.r_min = min((m.span()[0] for m in self.modes))
        self.r_max = max((m.span()[1] for m in self.modes))
        if any(m.r_min is None for m in self.modes):
            self.r_min = None
        if any(m.r_max is None for m in self.modes):
            self.r_max = None

    def pdf(self, r):
        return sum(f * m.pdf(r) for f, m in zip(self.fractions, self.modes))

    @_memoised
    def moment(self, k):
        return sum(f * m.moment(k) for f, m in zip(self.fractions, self.modes))

    def span(self):
        spans = [m.span() for m in self.modes]
        return min(s[0] for s in spans), max(s[1] for s in spans)

    def breakpoints(self):
        return sorted(set(r for m in self.modes for r in m.breakpoints()))

    @_memoised
    def tail_fractions(self, k, r_lo, r_hi):
        below = above = 0.0
        total = self.moment(k)
        for f, m in zip(self.fractions, self.modes):
            b, a = m.tail_fractions(k, r_lo, r_hi)
            share = f * m.moment(k) / total
            below, above = below + share * b, above + share * a
        return below, above

    @_memoised
    def cut_points(self, k, fraction):
        total = self.moment(k)
        cuts = [m.cut_points(k, fraction * total / (f * m.moment(k) * len(self.modes)))
                for f, m in zip(self.fractions, self.modes)]
        return min(c[0] for c in cuts), max(c[1] for c in cuts)

    @_memoised
    def log_width(self):
        return min(m.log_width() for m in self.modes)

    def __repr__(self):
        return " + ".join(f"{f:.6g} * {m!r}" for f, m in zip(self.fractions, self.modes))


def _repr(name, dist, **params):
    text = ", ".join(f"{k}={v!r}" for k, v in params.items())
    for k in ("r_min", "r_max"):
        if getattr(dist, k) is not None:
            text += f", {k}={getattr(dist, k)!r}"
    return f"{name}({text})"


def lognormal(r_median, sigma_g, r_min=None, r_max=None):
    """Lognormal number distribution: number median radius r_median (unit)
    and geometric standard deviation sigma_g (> 1)."""
    return Lognormal(r_median, sigma_g, r_min, r_max)


def gamma(r_eff, v_eff, r_min=None, r_max=None):
    """Gamma distribution of effective radius r_eff (unit) and effective
    variance v_eff (0 < v_eff < 1/2)."""
    return Gamma(r_eff, v_eff, r_min, r_max)


def modified_gamma(a, alpha, b, gamma, r_min=None, r_max=None):
    """Modified gamma distribution n(r) = a r^alpha exp(-b r^gamma)."""
    return ModifiedGamma(a, alpha, b, gamma, r_min, r_max)


def power_law(exponent, r_min, r_max):
    """Power law n(r) ~ r^exponent between r_min and r_max (unit)."""
    return PowerLaw(exponent, r_min, r_max)


def tabulated(r, n):
    """Tabulated dN/dr at radii r (unit), linear between samples."""
    return Tabulated(r, n)
