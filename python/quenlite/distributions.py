"""Size distributions of spheres: number densities in radius.

Every distribution is a small immutable object over a distribution of the
batch library (libquenlite_batch.so), which holds its closed forms. Radii
are in one length unit of the caller's choosing (the same unit as the
wavelength handed to `population`); densities are per unit radius in that
unit.

- `pdf(r)` is the number density n(r) = dN/dr, normalised to one particle;
- `moment(k)` is the mean <r^k> (unit^k), for any real k with a finite
  mean, from closed forms (error functions, incomplete gamma functions);
- `r_eff = <r^3>/<r^2>` and `v_eff = <r^4><r^2>/<r^3>^2 - 1` are the
  effective radius (unit) and the dimensionless effective variance;
- `r_min`, `r_max` are the truncation, or None where the distribution runs
  to 0 or to infinity (`population` then cuts the tails itself, where what
  they could add is below its tolerance); `span()` gives radii that hold
  all but a stated fraction of the particles;
- `number` is the distribution's number of particles: 1 for the families
  in their own parameters, the integral of n(r) for a modified gamma, the
  sum of the bins for sizer data.

Sums mix modes by number with one refractive index (an internal mixture):
`a + b`, `0.3 * a + 0.7 * b` and `sum([a, b])` give the density
sum_i w_i N_i n_i(r) / sum_i w_i N_i, with w_i the weights written and N_i
each mode's number. An external mixture, where each mode has its own
refractive index, is a list of (distribution, m, number fraction) handed
to `population`.

Sizes as diameters: `lognormal`, `gamma`, `modified_gamma`, `power_law`
and `tabulated` take diameter=True, meaning that every size given to them
(the median, the effective size, the truncation, the sampled sizes) is a
diameter and a density is per unit diameter; the distribution itself is
then the same particles in radius, and its attributes and methods answer
in radius. `binned` takes size="diameter" for the same.

Distributions pickle (the library object is made again where they are
unpickled, so tables can ship them to other processes), and release their
library object when collected.
"""
import ctypes
import math
from typing import Any, Dict, Iterable, Optional, Tuple

import numpy as np

from . import _population_abi as _abi
from ._checks import real_array, real_scalar

__all__ = ["Distribution", "lognormal", "gamma", "modified_gamma", "power_law", "tabulated", "binned"]

_INFINITY = float("inf")
# Orders of the moments that bound a tail in span(): powers of two, far
# enough for the narrowest distributions the library accepts.
_SPAN_ORDERS = tuple(2.0 ** e for e in range(-6, 11))


class Distribution:
    """A number density of sphere radii; see the module documentation.

    Made by lognormal, gamma, modified_gamma, power_law, tabulated, binned
    and sums of them, never directly."""

    # The library's object and what builds it: (kind, arguments) per mode,
    # kind "mode" (family, parameters, r_min, r_max, weight), "samples"
    # (r, dn_dr, weight) or "bins" (sizes, layout, size kind, values, value
    # kind, weight).
    _handle: _abi.Handle
    _modes: Tuple[Tuple[Any, ...], ...]
    _call: Tuple[str, tuple, Dict[str, Any]]

    def __init__(self) -> None:
        raise TypeError("distributions are made by quenlite.lognormal, gamma, modified_gamma, power_law, "
                        "tabulated, binned and sums of them")

    def _build(self, call: Tuple[str, tuple, Dict[str, Any]], entries: Tuple[Tuple[Any, ...], ...],
               **attributes: Any) -> None:
        """Makes the library's distribution from its entries; call is the public
        function and its arguments that give this distribution again (for
        repr and pickling)."""
        handle = _abi.new_distribution()
        lib = _abi.library()
        for kind, *args in entries:
            if kind == "mode":
                family, parameters, r_min, r_max, weight = args
                p = (ctypes.c_double * len(parameters))(*parameters)
                code = lib.quenlite_distribution_add_mode(handle.address, family, p, len(parameters), r_min, r_max,
                                                          weight)
            elif kind == "samples":
                r, n, weight = args
                code = lib.quenlite_distribution_add_samples(handle.address, r.size, r.ctypes.data, n.ctypes.data,
                                                             weight)
            else:
                sizes, layout, size_kind, values, value_kind, weight = args
                code = lib.quenlite_distribution_add_bins(handle.address, values.size, sizes.ctypes.data, layout,
                                                          size_kind, values.ctypes.data, value_kind, weight)
            if code != 0:
                _abi.fail(code)
        for name, value in attributes.items():
            object.__setattr__(self, name, value)
        object.__setattr__(self, "_handle", handle)
        object.__setattr__(self, "_modes", entries)
        object.__setattr__(self, "_call", call)
        object.__setattr__(self, "_cache", {})

    def __setattr__(self, name: str, value: Any) -> None:
        raise AttributeError(f"{type(self).__name__} is immutable: make a new distribution")

    def __delattr__(self, name: str) -> None:
        raise AttributeError(f"{type(self).__name__} is immutable")

    def __reduce__(self) -> Tuple[Any, tuple]:
        name, args, kwargs = self._call
        return _rebuild, (name, args, kwargs)

    def __repr__(self) -> str:
        name, args, kwargs = self._call
        text = [repr(a) for a in args] + [f"{k}={v!r}" for k, v in kwargs.items()]
        return f"{name}({', '.join(text)})"

    @property
    def address(self) -> int:
        """The library's quenlite_distribution pointer (valid while this
        object lives)."""
        return self._handle.address

    def pdf(self, r: Any) -> Any:
        """Number density dN/dr (per unit radius, unit^-1) at radii r,
        normalised to one particle; zero outside the truncation. A float
        for one radius, else an array shaped like r."""
        a = np.ascontiguousarray(real_array(r, "r"), dtype=np.float64)
        out = np.empty_like(a)
        code = _abi.library().quenlite_distribution_pdf(self._handle.address, a.size, a.ctypes.data,
                                                        out.ctypes.data)
        if code != 0:
            _abi.fail(code)
        return float(out) if out.ndim == 0 else out

    def _density(self, r: np.ndarray, out: np.ndarray) -> None:
        """pdf of a contiguous float64 array r into out, unchecked."""
        _abi.library().quenlite_distribution_pdf(self._handle.address, r.size, r.ctypes.data, out.ctypes.data)

    def moment(self, k: Any) -> float:
        """The mean <r^k> over the distribution (unit^k), from closed forms;
        ValueError where it is infinite or undefined."""
        k = real_scalar(k, "k")
        cache = self._cache
        if k not in cache:
            value = ctypes.c_double()
            code = _abi.library().quenlite_distribution_moment(self._handle.address, k, ctypes.byref(value))
            if code != 0:
                _abi.fail(code, f"moment({k!r}) of {self!r}: ")
            cache[k] = value.value
        return cache[k]

    def _ratio(self, name: str, numerator: float, denominator: float) -> float:
        if not (denominator > 0 and math.isfinite(numerator) and math.isfinite(denominator)):
            raise ValueError(f"{name} of {self!r}: its moments under- or overflow the doubles (radii this far "
                             f"from 1 in the distribution's unit; express them in another unit)")
        return numerator / denominator

    @property
    def r_eff(self) -> float:
        """Effective radius <r^3>/<r^2> (unit)."""
        return self._ratio("r_eff", self.moment(3), self.moment(2))

    @property
    def v_eff(self) -> float:
        """Effective variance <r^4><r^2>/<r^3>^2 - 1 (dimensionless)."""
        m3 = self.moment(3)
        return self._ratio("v_eff", self.moment(4) * self.moment(2), m3 * m3) - 1.0

    @property
    def number(self) -> float:
        """The number of particles, sum_i w_i N_i over the modes."""
        value = ctypes.c_double()
        _abi.library().quenlite_distribution_number(self._handle.address, ctypes.byref(value))
        return value.value

    def _support(self) -> Tuple[float, float]:
        if "support" not in self._cache:
            lo, hi = ctypes.c_double(), ctypes.c_double()
            _abi.library().quenlite_distribution_support(self._handle.address, ctypes.byref(lo), ctypes.byref(hi))
            self._cache["support"] = lo.value, hi.value
        return self._cache["support"]

    @property
    def r_min(self) -> Optional[float]:
        """The smallest radius of the truncation (unit), None where the
        distribution runs to 0."""
        lo = self._support()[0]
        return lo if lo > 0 else None

    @property
    def r_max(self) -> Optional[float]:
        """The largest radius of the truncation (unit), None where the
        distribution runs to infinity."""
        hi = self._support()[1]
        return hi if hi < _INFINITY else None

    def span(self, fraction: float = 1e-12) -> Tuple[float, float]:
        """(lo, hi): radii (unit) with at most `fraction` of the particles
        below lo and at most that much above hi; the truncation where the
        distribution has one.

        An untruncated end is bounded from the closed-form moments by
        P(r > R) <= <r^k> / R^k (and P(r < R) <= <r^-k> R^k) for k > 0,
        the smallest radius over orders k = 1/64 ... 1024 whose moments
        are finite: safe, and for a lognormal mode about 12 % farther from
        the median in ln r than the exact quantile. lo is 0 where no
        negative moment is finite (a density that does not vanish at r = 0
        fast enough)."""
        fraction = real_scalar(fraction, "fraction")
        if not 0 < fraction < 1:
            raise ValueError(f"fraction must be between 0 and 1, got {fraction!r}")
        key = ("span", fraction)
        if key not in self._cache:
            lo, hi = self._support()
            if hi == _INFINITY:
                hi = min(self._tail_bound(k, fraction) for k in _SPAN_ORDERS)
            if lo == 0:
                lo = max(self._tail_bound(-k, fraction) for k in _SPAN_ORDERS)
            self._cache[key] = lo, hi
        return self._cache[key]

    def cut_points(self, k: float, fraction: float) -> Tuple[float, float]:
        """(lo, hi): radii (unit) with fraction of <r^k> below lo and the
        same fraction above hi (fraction 0.5: the median of the r^k-weighted
        density twice). From the library's density by composite 8-point
        Gauss-Legendre in ln r, 2000 panels over span(1e-15), interpolated
        linearly in ln r between nodes: to about 1e-3 in ln r, for choosing
        radii, not for integrating (population bounds its tails itself)."""
        k, fraction = real_scalar(k, "k"), real_scalar(fraction, "fraction")
        if not 0 < fraction <= 0.5:
            raise ValueError(f"fraction must be above 0 and at most 0.5, got {fraction!r}")
        key = ("cut", k, fraction)
        if key not in self._cache:
            lo, hi = self.span(1e-15)
            if lo == 0:
                lo = hi * 1e-30
            nodes, weights = np.polynomial.legendre.leggauss(8)
            edges = np.linspace(math.log(lo), math.log(hi), 2001)
            half = (edges[1] - edges[0]) / 2
            t = ((edges[:-1] + half)[:, None] + half * nodes).ravel()
            r = np.exp(t)
            density = np.empty_like(r)
            self._density(r, density)
            cumulative = np.cumsum(np.tile(half * weights, edges.size - 1) * density * r * np.exp(k * t))
            cumulative /= cumulative[-1]
            low = float(np.exp(np.interp(fraction, cumulative, t)))
            high = float(np.exp(np.interp(1 - fraction, cumulative, t)))
            self._cache[key] = max(low, self._support()[0]), min(high, self._support()[1])
        return self._cache[key]

    def _tail_bound(self, k: float, fraction: float) -> float:
        """(<r^k> / fraction)^(1/k): beyond it in the direction of k's sign
        lies at most fraction of the particles; the far end (infinity or 0)
        where <r^k> is not a finite positive number."""
        value = ctypes.c_double()
        code = _abi.library().quenlite_distribution_moment(self._handle.address, k, ctypes.byref(value))
        if code == 0 and 0 < value.value < _INFINITY:
            log_bound = (math.log(value.value) - math.log(fraction)) / k
            if -708 < log_bound < 709:
                return math.exp(log_bound)
        return _INFINITY if k > 0 else 0.0

    # Sums by number.

    def _terms(self) -> Tuple[Tuple[float, "Distribution"], ...]:
        return ((1.0, self),)

    def __add__(self, other: Any) -> "Distribution":
        if isinstance(other, (int, float)) and not isinstance(other, bool) and other == 0:
            return self  # sum() starts from 0
        if not isinstance(other, Distribution):
            return NotImplemented
        return Mixture._of(self._terms() + other._terms())

    def __radd__(self, other: Any) -> "Distribution":
        return self.__add__(other)

    def __mul__(self, weight: Any) -> "Distribution":
        if isinstance(weight, Distribution):
            return NotImplemented
        w = real_scalar(weight, "weight")
        return Mixture._of(tuple((w * v, d) for v, d in self._terms()))

    __rmul__ = __mul__


def _rebuild(name: str, args: tuple, kwargs: Dict[str, Any]) -> Distribution:
    return _FUNCTIONS[name](*args, **kwargs)


def _number(value: Any, name: str) -> float:
    """A real parameter as a float (bools and strings refused as numbers);
    its limits are the library's."""
    return real_scalar(value, name)


def _bound(value: Any, name: str, default: float, scale: float) -> float:
    return default if value is None else _number(value, name) * scale


def _truncation(r_min: Any, r_max: Any, scale: float) -> Tuple[float, float]:
    return _bound(r_min, "r_min", 0.0, scale), _bound(r_max, "r_max", _INFINITY, scale)


def _optional_kwargs(**kwargs: Any) -> Dict[str, Any]:
    """The keyword arguments of a repr: those not at their defaults."""
    return {k: v for k, v in kwargs.items() if v is not None and v is not False}


def _flag(value: Any, name: str) -> bool:
    if not isinstance(value, (bool, np.bool_)):
        raise TypeError(f"{name} must be True or False, got {value!r}")
    return bool(value)


class Lognormal(Distribution):
    """n(r) = exp(-(ln r - ln r_median)^2 / (2 ln^2 sigma_g)) / (sqrt(2 pi) r ln sigma_g).

    r_median: number median radius (unit); sigma_g: geometric standard
    deviation (> 1, dimensionless). Untruncated, <r^k> =
    r_median^k exp(k^2 ln^2 sigma_g / 2)."""

    r_median: float
    sigma_g: float


class ModifiedGamma(Distribution):
    """n(r) = a r^alpha exp(-b r^gamma).

    a: the number of particles per unit radius at the scale r = 1 (sets the
    mode's weight in a sum of modes: its number is a Gamma((alpha+1)/gamma)
    / (gamma b^((alpha+1)/gamma)), or the integral over the truncation);
    alpha > -1; b > 0 (unit^-gamma); gamma > 0. Untruncated,
    <r^k> = Gamma((alpha+1+k)/gamma) / Gamma((alpha+1)/gamma) b^(-k/gamma)."""

    a: float
    alpha: float
    b: float
    gamma: float


class Gamma(Distribution):
    """n(r) proportional to r^((1 - 3 v_eff)/v_eff) exp(-r / (r_eff v_eff)),
    the gamma distribution in its effective radius (unit) and effective
    variance (0 < v_eff < 1/2) form; untruncated, its r_eff and v_eff are
    exactly the two arguments."""

    r_eff_given: float
    v_eff_given: float


class PowerLaw(Distribution):
    """n(r) proportional to r^exponent on [r_min, r_max] (unit); a Junge
    distribution dN/dln r ~ r^-3 is exponent = -4."""

    exponent: float


class Tabulated(Distribution):
    """n(r) from samples of dN/dr at increasing radii r (unit), a power law
    between neighbouring samples (linear in log r and log n; linear in n
    against log r beside a zero sample), zero outside [r[0], r[-1]]."""

    r: np.ndarray
    n: np.ndarray

    def __repr__(self) -> str:
        return f"tabulated(<{self.r.size} samples from {self.r[0]:g} to {self.r[-1]:g}>)"


class Binned(Distribution):
    """The bins of a particle sizer, each bin's particles spread uniformly
    in log D across it; sizes and values as given to binned, number the
    total of the bins (in the values' unit of concentration)."""

    sizes: np.ndarray
    values: np.ndarray

    def __repr__(self) -> str:
        _, _, kwargs = self._call
        layout = ", ".join(f"{k}={v!r}" for k, v in kwargs.items())
        return f"binned(<{self.values.size} bins, {kwargs['size']} {self.sizes[0]:g} ... {self.sizes[-1]:g}>, {layout})"


class Mixture(Distribution):
    """A number-weighted sum of modes sharing one refractive index:
    n(r) = sum_i w_i N_i n_i(r) / sum_i w_i N_i, with w_i the weights written
    and N_i each mode's number. modes: the summed distributions; weights:
    the w_i; fractions: each mode's share of the particles, w_i N_i / sum."""

    modes: Tuple[Distribution, ...]
    weights: Tuple[float, ...]

    @classmethod
    def _of(cls, terms: Tuple[Tuple[float, Distribution], ...]) -> "Mixture":
        self = object.__new__(cls)
        weighted = tuple(m for w, d in terms for m in _scaled(d._modes, w))
        self._build(("_mixture", (tuple(terms),), {}), weighted, modes=tuple(d for _, d in terms),
                    weights=tuple(w for w, _ in terms))
        return self

    def _terms(self) -> Tuple[Tuple[float, Distribution], ...]:
        return tuple(zip(self.weights, self.modes))

    @property
    def fractions(self) -> Tuple[float, ...]:
        """Each mode's share of the particles, w_i N_i / sum_j w_j N_j."""
        shares = [w * d.number for w, d in self._terms()]
        total = sum(shares)
        return tuple(s / total for s in shares)

    def __repr__(self) -> str:
        return " + ".join(repr(d) if w == 1 else f"{w!r} * {d!r}" for w, d in self._terms())


def _scaled(modes: Tuple[Tuple[Any, ...], ...], weight: float) -> Tuple[Tuple[Any, ...], ...]:
    """The modes with their weights (each entry's last) times weight."""
    return tuple(m[:-1] + (m[-1] * weight,) for m in modes)


def _mixture(terms: Iterable[Tuple[float, Distribution]]) -> Mixture:
    return Mixture._of(tuple(terms))


def _make(cls: type, call: Tuple[str, tuple, Dict[str, Any]], entries: Tuple[Tuple[Any, ...], ...],
          **attributes: Any) -> Any:
    self = object.__new__(cls)
    self._build(call, entries, **attributes)
    return self


def lognormal(r_median: float, sigma_g: float, r_min: Optional[float] = None, r_max: Optional[float] = None, *,
              diameter: bool = False) -> Lognormal:
    """Lognormal number distribution: number median radius r_median (unit)
    and geometric standard deviation sigma_g (> 1), truncated to [r_min,
    r_max] where given. With diameter=True, r_median (and r_min, r_max)
    are diameters: the number median diameter, the same sigma_g."""
    scale = 0.5 if _flag(diameter, "diameter") else 1.0
    median, sigma = _number(r_median, "r_median") * scale, _number(sigma_g, "sigma_g")
    lo, hi = _truncation(r_min, r_max, scale)
    return _make(Lognormal, ("lognormal", (r_median, sigma_g),
                             _optional_kwargs(r_min=r_min, r_max=r_max, diameter=diameter)),
                 (("mode", _abi.LOGNORMAL, (median, sigma), lo, hi, 1.0),), r_median=median, sigma_g=sigma)


def gamma(r_eff: float, v_eff: float, r_min: Optional[float] = None, r_max: Optional[float] = None, *,
          diameter: bool = False) -> Gamma:
    """Gamma distribution of effective radius r_eff (unit) and effective
    variance v_eff (0 < v_eff < 1/2), truncated to [r_min, r_max] where
    given. With diameter=True, r_eff is the effective diameter
    <D^3>/<D^2> (twice the effective radius) and r_min, r_max diameters."""
    scale = 0.5 if _flag(diameter, "diameter") else 1.0
    size, variance = _number(r_eff, "r_eff") * scale, _number(v_eff, "v_eff")
    lo, hi = _truncation(r_min, r_max, scale)
    return _make(Gamma, ("gamma", (r_eff, v_eff), _optional_kwargs(r_min=r_min, r_max=r_max, diameter=diameter)),
                 (("mode", _abi.GAMMA, (size, variance), lo, hi, 1.0),), r_eff_given=size, v_eff_given=variance)


def modified_gamma(a: float, alpha: float, b: float, gamma: float, r_min: Optional[float] = None,
                   r_max: Optional[float] = None, *, diameter: bool = False) -> ModifiedGamma:
    """Modified gamma distribution n(r) = a r^alpha exp(-b r^gamma),
    truncated to [r_min, r_max] where given: alpha > -1, b > 0 (unit^-gamma),
    gamma > 0; its number is the integral of n. With diameter=True it is
    n(D) = a D^alpha exp(-b D^gamma) per unit diameter (as precipitation
    and cloud models write it), r_min and r_max diameters; in radius that
    is a 2^(alpha+1) r^alpha exp(-b 2^gamma r^gamma), the same number."""
    values = [_number(v, name) for v, name in ((a, "a"), (alpha, "alpha"), (b, "b"), (gamma, "gamma"))]
    by_diameter = _flag(diameter, "diameter")
    scale = 0.5 if by_diameter else 1.0
    lo, hi = _truncation(r_min, r_max, scale)
    if by_diameter and all(math.isfinite(v) for v in values):
        with np.errstate(over="ignore"):
            values[0] *= float(np.exp2(values[1] + 1))
            values[2] *= float(np.exp2(values[3]))
    return _make(ModifiedGamma, ("modified_gamma", (a, alpha, b, gamma),
                                 _optional_kwargs(r_min=r_min, r_max=r_max, diameter=diameter)),
                 (("mode", _abi.MODIFIED_GAMMA, tuple(values), lo, hi, 1.0),), a=values[0], alpha=values[1],
                 b=values[2], gamma=values[3])


def power_law(exponent: float, r_min: float, r_max: float, *, diameter: bool = False) -> PowerLaw:
    """Power law n(r) ~ r^exponent between r_min and r_max (unit), both
    required; with diameter=True r_min and r_max are diameters (the same
    exponent: n(D) ~ D^exponent)."""
    scale = 0.5 if _flag(diameter, "diameter") else 1.0
    if r_min is None or r_max is None:
        raise ValueError("a power law needs both r_min and r_max (positive and finite)")
    e = _number(exponent, "exponent")
    lo, hi = _truncation(r_min, r_max, scale)
    return _make(PowerLaw, ("power_law", (exponent, r_min, r_max), _optional_kwargs(diameter=diameter)),
                 (("mode", _abi.POWER_LAW, (e,), lo, hi, 1.0),), exponent=e)


def _samples(values: Any, name: str) -> np.ndarray:
    a = real_array(values, name)
    if a.ndim != 1:
        raise ValueError(f"{name} must be one-dimensional, got shape {a.shape}")
    a = np.array(a, dtype=np.float64)
    a.flags.writeable = False
    return a


def tabulated(r: Any, n: Any, *, diameter: bool = False) -> Tabulated:
    """Tabulated dN/dr at increasing radii r (unit), zero outside
    [r[0], r[-1]].

    Between samples the density is a power law: linear in log r and log n
    (beside a zero sample, linear in n against log r), the density the
    population is computed for, normalised to one particle. For a smooth
    density sampled h apart in ln r the interpolant lies low by about
    h^2/12 times the curvature of ln n in ln r, relative (for a lognormal,
    h^2 / (12 ln^2 sigma_g)): 50 samples over a lognormal's +-4 sigma hold
    it to 1e-3. That interpolation error is not part of a population's
    error estimate, which is the integral's against this density. With
    diameter=True, r are diameters and n = dN/dD per unit diameter."""
    by_diameter = _flag(diameter, "diameter")
    ra, na = _samples(r, "r"), _samples(n, "n")
    if ra.shape != na.shape:
        raise ValueError(f"r and n must have the same length, got {ra.size} and {na.size}")
    radii, density = (ra / 2, na * 2) if by_diameter else (ra, na)
    for a in (radii, density):
        a.flags.writeable = False
    return _make(Tabulated, ("tabulated", (ra, na), _optional_kwargs(diameter=diameter)),
                 (("samples", radii, density, 1.0),), r=radii, n=density)


_LAYOUTS = {"edges": _abi.BIN_EDGES, "midpoints": _abi.BIN_MIDPOINTS}
_SIZES = {"radius": _abi.BIN_RADIUS, "diameter": _abi.BIN_DIAMETER}
_VALUES = {"dN/dlogD": _abi.BIN_DN_DLOG10D, "dN/dlnD": _abi.BIN_DN_DLND, "dN": _abi.BIN_DN}


def _choice(value: Any, name: str, choices: Dict[str, int]) -> int:
    if not isinstance(value, str) or value not in choices:
        raise ValueError(f"{name} must be one of {', '.join(repr(c) for c in choices)}, got {value!r}")
    return choices[value]


def binned(sizes: Any, values: Any, *, sizes_are: str = "edges", size: str = "radius",
           values_are: str = "dN/dlogD") -> Binned:
    """Sizer data: the bins of a particle counter or mobility sizer.

    sizes: the bin edges (sizes_are="edges", one more than the bins) or
    their geometric midpoints (sizes_are="midpoints": the edges are then
    the geometric means of neighbouring midpoints, the outer ones half a
    log step beyond), increasing, as radii or diameters (size="radius" or
    "diameter") in the length unit. values, one per bin, non-negative and
    not all zero: "dN/dlogD" (per decade of size, dN/dlog10 D =
    dN/dlog10 r), "dN/dlnD" (per e-fold) or "dN" (the number in each bin).

    Each bin's particles are spread uniformly in log D across the bin, and
    the population integrates bin by bin with its usual error control. The
    distribution's number is the sum of the bins' numbers: values in cm^-3
    give the number concentration in cm^-3 (Binned.number), ready for
    Population.bulk."""
    layout = _choice(sizes_are, "sizes_are", _LAYOUTS)
    kind = _choice(size, "size", _SIZES)
    value_kind = _choice(values_are, "values_are", _VALUES)
    s, v = _samples(sizes, "sizes"), _samples(values, "values")
    expected = v.size + 1 if layout == _abi.BIN_EDGES else v.size
    if s.size != expected:
        raise ValueError(f"{sizes_are} of {v.size} bins are {expected} sizes, got {s.size}")
    return _make(Binned, ("binned", (s, v), dict(sizes_are=sizes_are, size=size, values_are=values_are)),
                 (("bins", s, layout, kind, v, value_kind, 1.0),), sizes=s, values=v)


_FUNCTIONS = {"lognormal": lognormal, "gamma": gamma, "modified_gamma": modified_gamma, "power_law": power_law,
              "tabulated": tabulated, "binned": binned, "_mixture": _mixture}
