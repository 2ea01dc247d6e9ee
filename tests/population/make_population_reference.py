#!/usr/bin/env python3
"""Dense reference integrals of populations of the library's own spheres,
for population_reference_test.cpp.

Run by hand from the checkout, with the batch library built (it may take
an hour of a machine with every CPU):

    QUENLITE_LIBRARY=build/lib/libquenlite.so.1 \\
    QUENLITE_BATCH_LIBRARY=build/batch/libquenlite_batch.so.1 \\
    PYTHONPATH=python /usr/bin/python3 tests/population/make_population_reference.py \\
        > tests/population/population_reference.txt

Method. Each component's density is written here from its definition
(lognormal, gamma, modified gamma, power law, samples interpolated in log
r and log n, bins uniform in log D), normalised over its truncation by
closed forms (error functions and incomplete gamma functions from scipy).
The range in t = ln r is cut at every breakpoint of the density (the
truncations, the sample radii, the bin edges), so that each segment's
integrand is smooth but for the spheres, and each segment is integrated
by the composite trapezoidal rule on a uniform grid in t. The number of
intervals is doubled, reusing every earlier node, until the change of
every reported quantity from the previous grid is below a small fraction
(TARGET_SHARE) of the error its tolerance allows; that last change is
recorded as the reference's own uncertainty. Untruncated ends are cut
where the integrands fall below 1e-18 of their peak.

The spheres are the library's, through the Python package: the
efficiencies from quenlite.spheres, the amplitudes S1, S2 from
quenlite.spheres_at, each at the float size parameter x = 2 pi r medium /
wavelength and the relative index m / medium rounded to float, as the
engine forms them. The products s11 = (|S1|^2 + |S2|^2)/2, s12 = (|S2|^2 -
|S1|^2)/2, s33 = Re(S2 conj S1), s34 = Im(S2 conj S1) are formed and
integrated in double, at the requested angles and at the cosines of a
Gauss-Legendre rule of N + L/2 + 2 points (N the series length the
library uses at the largest size parameter, L the moments), which
integrates the products, polynomials of degree 2N in the cosine, times
any function of degree below L exactly. The moments and the expansion
coefficients are projections onto Legendre polynomials and Wigner
d-functions computed here by their three-term recurrences in l (checked
against scipy's associated Legendre and Jacobi polynomials at start).
"""
import math
import multiprocessing
import os
import sys
import time
import warnings

import numpy as np
from scipy import special

import quenlite

# The share of a quantity's allowed error (at the row's tolerance) that the
# last doubling may change it by.
TARGET_SHARE = 3e-3
# Intervals per unit of ln r on the first grid, and the caps on the nodes
# of one component (the efficiencies are cheap, the amplitudes at hundreds
# of cosines are not).
FIRST_DENSITY = 256
MAX_EFFICIENCY_NODES = 1 << 26
MAX_ANGULAR_NODES = 1 << 24
# Nodes per library call.
CHUNK = 1 << 18
ABS_FLOOR = 1e-6
TAIL = 1e-18

# ----------------------------------------------------------------------
# Populations, each with a generous bound on the spheres the engine may
# evaluate for it (four times what it took when the table was made). Each mode: (family, parameters, r_min, r_max, weight);
# samples: ("samples", (r, dn_dr), weight); bins: ("bins", (edges,
# size_kind, values, value_kind), weight) with edges as given.
# ----------------------------------------------------------------------


def lognormal_6(r_median, sigma_g, weight=1.0):
    return ("lognormal", (r_median, sigma_g), r_median / sigma_g ** 6, r_median * sigma_g ** 6, weight)


ANGLES = (0.0, 30.0, 90.0, 140.0, 180.0)

ROWS = [
    dict(name="sulfate", spheres_bound=250000, wavelength=0.55, components=[(1.0, 1.43, 1e-8, [lognormal_6(0.1, 1.8)])],
         angles=ANGLES, moments=8),
    dict(name="cloud_lognormal", spheres_bound=300000, wavelength=0.65, components=[(1.0, 1.331, 1e-7, [lognormal_6(5.0, 1.3)])]),
    # At the default rtol 1e-4 the engine gives up on this one (the F33 at
    # 180 degrees of the lossless drops) after 4e6 spheres and 40 s on two
    # cores: the table holds it as it is and again at 1e-3.
    dict(name="cloud_gamma_expansion", spheres_bound=16000000, wavelength=0.55,
         components=[(1.0, 1.33, 1e-8, [("gamma", (10.0, 0.1), 0.5, 50.0, 1.0)])], angles=ANGLES, moments=16,
         expansion=True, variants=[("cloud_gamma_expansion_rtol_1e-3", 1e-3, 2500000)]),
    dict(name="cloud_gamma_absorbing_expansion", spheres_bound=4500000, wavelength=0.55,
         components=[(1.0, 1.33, 1e-5, [("gamma", (10.0, 0.1), 0.5, 50.0, 1.0)])], angles=ANGLES, moments=16,
         expansion=True),
    dict(name="gamma_tight_rtol", spheres_bound=2000, wavelength=0.951,
         components=[(1.0, 1.44, 1e-4, [("gamma", (0.2, 0.07), 0.0, math.inf, 1.0)])], rtol=1e-6),
    dict(name="lognormal_1um_lossless", spheres_bound=3000000, wavelength=0.55, components=[(1.0, 1.43, 0.0, [lognormal_6(1.0, 1.5)])],
         angles=ANGLES, moments=8),
    dict(name="narrow_1.05_lossless", spheres_bound=1200000, wavelength=0.55, components=[(1.0, 1.5, 0.0, [lognormal_6(2.0, 1.05)])],
         angles=ANGLES),
    dict(name="narrow_1.05_absorbing", spheres_bound=3000, wavelength=0.55, components=[(1.0, 1.5, 0.01, [lognormal_6(2.0, 1.05)])],
         angles=ANGLES),
    dict(name="narrow_1.3_lossless", spheres_bound=12000, wavelength=0.55, components=[(1.0, 1.33, 0.0, [lognormal_6(1.0, 1.3)])],
         moments=8),
    dict(name="narrow_1.3_absorbing", spheres_bound=16000, wavelength=0.55, components=[(1.0, 1.33, 1e-3, [lognormal_6(1.0, 1.3)])],
         moments=8),
    dict(name="small_particles", spheres_bound=3000, wavelength=0.55, components=[(1.0, 1.5, 0.01, [lognormal_6(0.02, 1.5)])],
         angles=ANGLES, moments=4, expansion=True),
    dict(name="modified_gamma_untruncated", spheres_bound=40000, wavelength=0.55,
         components=[(1.0, 1.5, 1e-3, [("modified_gamma", (1.0, -0.9, 1.0, 5.0), 0.0, math.inf, 1.0)])]),
    dict(name="gamma_v_eff_0.499", spheres_bound=70000, wavelength=0.55,
         components=[(1.0, 1.45, 0.0, [("gamma", (1.0, 0.499), 0.0, math.inf, 1.0)])]),
    dict(name="tabulated_lossless", spheres_bound=2000000, wavelength=0.55,
         components=[(1.0, 1.45, 0.0, [("samples", ((0.2, 0.5, 1.0, 2.0, 3.0), (0.0, 2.0, 1.0, 0.3, 0.0)), 1.0)])],
         angles=ANGLES),
    dict(name="sizer_bins", spheres_bound=64000, wavelength=0.55,
         components=[(1.0, 1.5, 1e-3, [("bins", ((0.1, 0.2, 0.4, 0.8, 1.6, 3.2), "diameter",
                                                 (100.0, 300.0, 200.0, 50.0, 5.0), "dn_dlog10d"), 1.0)])],
         angles=ANGLES),
    dict(name="external_mixture", spheres_bound=85000, wavelength=0.55,
         components=[(0.7, 1.43, 1e-8, [lognormal_6(0.08, 1.6)]), (0.3, 1.53, 0.008, [lognormal_6(0.5, 1.8)])],
         angles=ANGLES, moments=8),
    dict(name="bimodal_internal", spheres_bound=660000, wavelength=0.55,
         components=[(1.0, 1.45, 1e-3, [lognormal_6(0.05, 1.5, 1000.0), lognormal_6(1.0, 2.0, 1.0)])],
         angles=ANGLES),
    dict(name="soot", spheres_bound=3000, wavelength=0.55, components=[(1.0, 1.75, 0.44, [lognormal_6(0.05, 1.6)])], angles=ANGLES,
         moments=8),
    dict(name="polystyrene_in_water", spheres_bound=17000, wavelength=0.633, medium=1.333,
         components=[(1.0, 1.59, 0.0, [lognormal_6(1.0, 1.4)])], angles=ANGLES, moments=8),
]

# ----------------------------------------------------------------------
# Densities per unit ln r, from their definitions.
# ----------------------------------------------------------------------


def _log_gamma_integral(s, lo, hi):
    """ln of the integral of u^(s-1) e^-u over [lo, hi] (regularized
    incomplete gamma functions, taken from the side that keeps digits)."""
    if lo > s:
        part = special.gammaincc(s, lo) - (special.gammaincc(s, hi) if hi < math.inf else 0.0)
    else:
        part = (special.gammainc(s, hi) if hi < math.inf else 1.0) - special.gammainc(s, lo)
    return special.gammaln(s) + math.log(part)


class Mode:
    """One mode: its raw density per unit ln r in logarithms, its support,
    its breakpoints and its number over its truncation."""

    def __init__(self, mode):
        family = mode[0]
        self.family = family
        self.weight = mode[-1]
        self.inner = []
        if family == "lognormal":
            r_median, sigma_g = mode[1]
            self.lo, self.hi = mode[2], mode[3]
            self.mu, self.s = math.log(r_median), math.log(sigma_g)
            a = -math.inf if self.lo == 0 else (math.log(self.lo) - self.mu) / self.s
            b = math.inf if self.hi == math.inf else (math.log(self.hi) - self.mu) / self.s
            self.log_norm = math.log(self.s * math.sqrt(2 * math.pi) * (special.ndtr(b) - special.ndtr(a)))
            self.number = 1.0
        elif family in ("gamma", "modified_gamma"):
            if family == "gamma":
                r_eff, v_eff = mode[1]
                log_a, alpha, b, gamma = 0.0, (1 - 3 * v_eff) / v_eff, 1.0 / (r_eff * v_eff), 1.0
            else:
                a, alpha, b, gamma = mode[1]
                log_a = math.log(a)
            self.lo, self.hi = mode[2], mode[3]
            self.log_a, self.alpha, self.b, self.gamma = log_a, alpha, b, gamma
            s = (alpha + 1) / gamma
            # integral of a r^alpha e^(-b r^gamma) dr = a / (gamma b^s) * integral of u^(s-1) e^-u du
            log_integral = log_a - math.log(gamma) - s * math.log(b) + _log_gamma_integral(
                s, b * self.lo ** gamma, b * self.hi ** gamma if self.hi < math.inf else math.inf)
            if family == "gamma":
                self.log_norm, self.number = log_integral, 1.0
            else:
                self.log_norm, self.number = log_integral, math.exp(log_integral)
        elif family == "power_law":
            (exponent,) = mode[1]
            self.lo, self.hi = mode[2], mode[3]
            p = exponent + 1
            self.p = p
            self.log_norm = math.log(math.log(self.hi / self.lo) if p == 0 else
                                     (self.hi ** p - self.lo ** p) / p)
            self.number = 1.0
        elif family == "samples":
            r, n = (np.asarray(v, float) for v in mode[1])
            self.r, self.n = r, n
            self.lo, self.hi = r[0], r[-1]
            self.inner = list(r[1:-1])
            total = 0.0
            for i in range(len(r) - 1):
                total += self._sample_piece_integral(i)
            self.log_norm, self.number = math.log(total), total
        elif family == "bins":
            edges, size_kind, values, value_kind = mode[1]
            edges = np.asarray(edges, float) * (0.5 if size_kind == "diameter" else 1.0)
            values = np.asarray(values, float)
            widths = np.log(edges[1:] / edges[:-1])
            if value_kind == "dn_dlog10d":
                counts = values * widths / math.log(10.0)
            elif value_kind == "dn_dlnd":
                counts = values * widths
            else:
                counts = values
            self.edges, self.per_ln_r = edges, counts / widths
            self.lo, self.hi = edges[0], edges[-1]
            self.inner = list(edges[1:-1])
            self.log_norm, self.number = math.log(counts.sum()), counts.sum()
        else:
            raise ValueError(family)

    def _sample_piece_integral(self, i):
        r0, r1, n0, n1 = self.r[i], self.r[i + 1], self.n[i], self.n[i + 1]
        t0, t1 = math.log(r0), math.log(r1)
        if n0 > 0 and n1 > 0:
            p = math.log(n1 / n0) / (t1 - t0) + 1  # r n(r) = n0 r0 (r/r0)^p
            return n0 * r0 * ((t1 - t0) if abs(p) < 1e-300 else ((r1 / r0) ** p - 1) / p)
        # n linear in t: integral of (n0 + c (t - t0)) e^t dt, c = (n1 - n0)/(t1 - t0)
        c = (n1 - n0) / (t1 - t0)
        return (r1 * (n1 - c) - r0 * (n0 - c))

    def log_density(self, t, where):
        """ln of the raw density per unit ln r at t, normalised to one
        particle, for the segment around radius `where` (the mode's
        formula there, -inf outside its support)."""
        if not (self.lo <= where <= self.hi):
            return np.full_like(t, -np.inf)
        if self.family == "lognormal":
            return -0.5 * ((t - self.mu) / self.s) ** 2 - self.log_norm
        if self.family in ("gamma", "modified_gamma"):
            return self.log_a + (self.alpha + 1) * t - self.b * np.exp(self.gamma * t) - self.log_norm
        if self.family == "power_law":
            return self.p * t - self.log_norm
        if self.family == "samples":
            i = int(np.searchsorted(self.r, where) - 1)
            r0, r1, n0, n1 = self.r[i], self.r[i + 1], self.n[i], self.n[i + 1]
            t0, t1 = math.log(r0), math.log(r1)
            if n0 > 0 and n1 > 0:
                slope = math.log(n1 / n0) / (t1 - t0)
                return math.log(n0) + slope * (t - t0) + t - self.log_norm
            n = n0 + (n1 - n0) * (t - t0) / (t1 - t0)
            with np.errstate(divide="ignore"):
                return np.log(np.maximum(n, 0.0)) + t - self.log_norm
        i = int(np.searchsorted(self.edges, where) - 1)
        return np.full_like(t, math.log(self.per_ln_r[i]) - self.log_norm)


class Density:
    """A component's normalised density per unit ln r: its modes summed by
    weight times number."""

    def __init__(self, modes):
        self.modes = [Mode(s) for s in modes]
        total = sum(m.weight * m.number for m in self.modes)
        self.shares = [m.weight * m.number / total for m in self.modes]

    def __call__(self, t, where):
        out = np.zeros_like(t)
        for m, share in zip(self.modes, self.shares):
            out += share * np.exp(m.log_density(t, where))
        return out

    def segments(self, floor):
        """The breakpoints in ln r of the integration (supports, inner
        breakpoints, untruncated ends cut where the r^2- and r^4-weighted
        density has fallen below TAIL of its peak, and nothing below the
        radius floor)."""
        points = set()
        for m in self.modes:
            points.update(m.inner)
            for end, step in ((m.lo, -1), (m.hi, 1)):
                if end == 0 or end == math.inf:
                    end = self._cut(m, step)
                points.add(max(end, floor))
        points = sorted(p for p in points if p >= floor)
        return np.log(np.array(points))

    def _cut(self, mode, step):
        grid = np.linspace(-40.0, 12.0, 20801)
        dens = np.exp(mode.log_density(grid, math.exp(grid[10400])))
        for k in (2.0, 4.0):
            w = dens * np.exp(k * grid)
            peak = w.max()
            keep = np.nonzero(w > TAIL * peak)[0]
            idx = keep[0] if step < 0 else keep[-1]
            edge = math.exp(grid[max(idx - 1, 0)] if step < 0 else grid[min(idx + 1, len(grid) - 1)])
            if k == 2.0:
                cut = edge
            else:
                cut = min(cut, edge) if step < 0 else max(cut, edge)
        return cut


# ----------------------------------------------------------------------
# Legendre polynomials and Wigner d-functions by their recurrences in l.
# ----------------------------------------------------------------------


def legendre(L, mu):
    p = np.zeros((L, mu.size))
    if L > 0:
        p[0] = 1.0
    if L > 1:
        p[1] = mu
    for l in range(1, L - 1):
        p[l + 1] = ((2 * l + 1) * mu * p[l] - l * p[l - 1]) / (l + 1)
    return p


def wigner_d(L, m, n, mu):
    """d^l_mn(mu), l = 0 ... L-1, for m = 0, 2 and n = 2, -2 (zero below
    l = 2), upward from d^2_mn."""
    d = np.zeros((L, mu.size))
    if L <= 2:
        return d
    if m == 0:
        d[2] = math.sqrt(6.0) / 4.0 * (1 - mu * mu)
    elif n == 2:
        d[2] = ((1 + mu) / 2) ** 2
    else:
        d[2] = ((1 - mu) / 2) ** 2
    for l in range(2, L - 1):
        a = (2 * l + 1) * (l * (l + 1) * mu - m * n)
        b = (l + 1) * math.sqrt((l * l - m * m) * (l * l - n * n))
        c = l * math.sqrt(((l + 1) ** 2 - m * m) * ((l + 1) ** 2 - n * n))
        d[l + 1] = (a * d[l] - (b * d[l - 1] if l > 2 else 0.0)) / c
    return d


def check_functions():
    mu = np.linspace(-1, 1, 41)
    L = 40
    p = legendre(L, mu)
    d02, d22, d2m2 = wigner_d(L, 0, 2, mu), wigner_d(L, 2, 2, mu), wigner_d(L, 2, -2, mu)
    for l in range(2, L):
        assoc = special.lpmv(2, l, mu) * math.exp(0.5 * (special.gammaln(l - 1) - special.gammaln(l + 3)))
        jac_p = ((1 + mu) / 2) ** 2 * special.eval_jacobi(l - 2, 0, 4, mu)
        jac_m = ((1 - mu) / 2) ** 2 * special.eval_jacobi(l - 2, 4, 0, mu)
        for ours, theirs in ((d02[l], assoc), (d22[l], jac_p), (d2m2[l], jac_m)):
            assert np.allclose(ours, theirs, rtol=1e-11, atol=1e-13), l
        assert np.allclose(p[l], special.eval_legendre(l, mu), rtol=1e-12, atol=1e-14)


# ----------------------------------------------------------------------
# The integration.
# ----------------------------------------------------------------------


class Spheres:
    def __init__(self, k, m_re, m_im, medium, cosines, threads):
        self.k = k
        self.m = complex(np.float32(m_re / medium), np.float32(m_im / medium))
        self.cosines = cosines
        self.threads = threads

    def x(self, t):
        return (self.k * np.exp(t)).astype(np.float32)

    def efficiencies(self, t):
        """pi r^2 times qext, qsca, qext - qsca, qback, qsca g (5, n)."""
        out = np.empty((5, t.size))
        for i in range(0, t.size, CHUNK):
            tt = t[i:i + CHUNK]
            s = quenlite.spheres(self.x(tt), np.full(tt.size, self.m, np.complex64), amplitudes=False,
                                 threads=self.threads)
            area = np.pi * np.exp(2 * tt)
            qext, qsca = s.qext.astype(float), s.qsca.astype(float)
            out[0, i:i + CHUNK] = area * qext
            out[1, i:i + CHUNK] = area * qsca
            out[2, i:i + CHUNK] = area * (qext - qsca)
            out[3, i:i + CHUNK] = area * s.qback.astype(float)
            out[4, i:i + CHUNK] = area * qsca * s.g.astype(float)
        return out

    def weighted_products(self, t, w):
        """sum over nodes of w / k^2 times s11, s12, s33, s34 at the cosines
        (4, cosines)."""
        total = np.zeros((4, self.cosines.size))
        step = max(1, (1 << 22) // self.cosines.size)
        for i in range(0, t.size, step):
            tt = t[i:i + step]
            ww = w[i:i + step] / (self.k * self.k)
            s = quenlite.spheres_at(self.x(tt), np.full(tt.size, self.m, np.complex64), self.cosines,
                                    threads=self.threads)
            s1, s2 = s.S1.astype(np.complex128), s.S2.astype(np.complex128)
            i1, i2 = s1.real ** 2 + s1.imag ** 2, s2.real ** 2 + s2.imag ** 2
            cross = s2 * np.conj(s1)
            total[0] += ww @ (0.5 * (i1 + i2))
            total[1] += ww @ (0.5 * (i2 - i1))
            total[2] += ww @ cross.real
            total[3] += ww @ cross.imag
        return total


class Trapezoids:
    """The composite trapezoidal rule on each segment of t, doubled in
    place: weighted_sum(t, where, w) gives sum_j w_j f(t_j) over nodes t
    of the segment around radius `where` (a vector of quantities)."""

    def __init__(self, edges, weighted_sum):
        self.edges = edges
        self.weighted_sum = weighted_sum
        self.n = [max(2, int(math.ceil((b - a) * FIRST_DENSITY))) for a, b in zip(edges[:-1], edges[1:])]
        self.sums = []
        for (a, b), n in zip(zip(edges[:-1], edges[1:]), self.n):
            t = np.linspace(a, b, n + 1)
            w = np.full(n + 1, (b - a) / n)
            w[0] *= 0.5
            w[-1] *= 0.5
            self.sums.append(weighted_sum(t, math.exp(0.5 * (a + b)), w))

    def nodes(self):
        return sum(self.n) + len(self.n)

    def total(self):
        return np.sum(self.sums, axis=0)

    def double(self):
        for s, (a, b) in enumerate(zip(self.edges[:-1], self.edges[1:])):
            n = self.n[s]
            h = (b - a) / (2 * n)
            t = a + h * (2 * np.arange(n) + 1)
            self.sums[s] = 0.5 * self.sums[s] + self.weighted_sum(t, math.exp(0.5 * (a + b)), np.full(n, h))
            self.n[s] = 2 * n


def series_length(x, m):
    a, _ = quenlite.coefficients(float(x), m)
    return len(a)


def allowed_scalars(v, rtol, rtol_back):
    """The errors the tolerances allow for c_ext, c_sca, c_abs, c_back, g,
    ssa, lidar ratio."""
    floor = ABS_FLOOR * abs(v["c_ext"])
    return dict(c_ext=rtol * abs(v["c_ext"]), c_sca=rtol * abs(v["c_sca"]),
                c_abs=max(rtol * abs(v["c_abs"]), floor), c_back=rtol_back * abs(v["c_back"]),
                g=rtol * max(abs(v["g"]), 0.01), ssa=max(rtol * abs(v["c_abs"]), floor) / abs(v["c_ext"]),
                lidar_ratio=rtol_back * abs(v["lidar_ratio"]))


def scalars(parts):
    """The scalar quantities from the components' fractions and totals."""
    tot = sum(f * np.asarray(s) for f, s in parts)
    c_ext, c_sca, c_abs, c_back, gsca = tot
    return dict(c_ext=c_ext, c_sca=c_sca, c_abs=c_abs, c_back=c_back, g=gsca / c_sca, ssa=c_sca / c_ext,
                lidar_ratio=4 * np.pi * c_ext / c_back)


def angular(parts, row, n_angles, gl_mu, gl_w, c_sca):
    """F11 ... F34 at the angles, the moments and the expansion, from the
    components' integrated products."""
    tot = sum(f * np.asarray(a) for f, a in parts)
    out = {}
    L = row.get("moments", 0)
    norm = c_sca
    if L:
        prod = tot[:, n_angles:]
        norm = 2 * np.pi * np.dot(gl_w, prod[0])
        # The normalised matrix at the rule's cosines, then its projections.
        f = 4 * np.pi * prod / norm
        half = 0.5 * gl_w
        p = legendre(L, gl_mu)
        out["moments"] = p @ (half * f[0])
        if row.get("expansion"):
            f11, f12, f33, f34 = f
            ell = 2 * np.arange(L) + 1
            plus = wigner_d(L, 2, 2, gl_mu) @ (half * (f11 + f33))
            minus = wigner_d(L, 2, -2, gl_mu) @ (half * (f11 - f33))
            d02 = wigner_d(L, 0, 2, gl_mu)
            out["alpha1"] = ell * out["moments"]
            out["alpha2"] = ell * 0.5 * (plus + minus)
            out["alpha3"] = ell * 0.5 * (plus - minus)
            out["alpha4"] = ell * (p @ (half * f33))
            out["beta1"] = ell * (d02 @ (half * f12))
            out["beta2"] = ell * (d02 @ (half * f34))
    if n_angles:
        f = 4 * np.pi * tot[:, :n_angles] / norm
        for i, name in enumerate(("F11", "F12", "F33", "F34")):
            out[name] = f[i]
    return out


def allowed_angular(v, rtol):
    out = {}
    if "F11" in v:
        for name in ("F11", "F12", "F33", "F34"):
            out[name] = rtol * np.abs(v["F11"])
    for name in v:
        if name == "moments":
            out[name] = np.full(v[name].shape, rtol)
        elif name.startswith("alpha") or name.startswith("beta"):
            out[name] = rtol * (2 * np.arange(v[name].size) + 1)
    return out


def changes(new, old):
    return {q: np.abs(np.asarray(new[q]) - np.asarray(old[q])) for q in new}


def worst(change, allowed):
    ratio, name = 0.0, ""
    for q in change:
        with np.errstate(divide="ignore", invalid="ignore"):
            r = np.max(np.where(change[q] == 0, 0.0, change[q] / allowed[q]))
        if r > ratio:
            ratio, name = float(r), q
    return ratio, name


def converge(rules, derive, allowed, first_check, cap, label, log):
    """Doubles every rule until the derived quantities change by at most
    TARGET_SHARE of what allowed() gives them (checked from level
    first_check on), or the nodes would pass cap; the last two levels'
    quantities."""
    level, prev = 0, None
    while True:
        now = derive()
        nodes = sum(r.nodes() for r in rules)
        if level >= first_check:
            ratio, name = worst(changes(now, prev), allowed(now))
            log.append(f"{label}: {nodes} nodes, change {ratio:.3g} of allowed ({name})")
            if ratio <= TARGET_SHARE or 2 * nodes > cap:
                return now, prev
        prev = now
        for r in rules:
            r.double()
        level += 1


def compute_row(row, threads):
    started = time.time()
    log = []
    wavelength, medium = row["wavelength"], row.get("medium", 1.0)
    # The reference converges to the tolerance it was made for, which may
    # be tighter than the one the engine is asked for in the table.
    rtol = row.get("reference_rtol", row.get("rtol", 1e-4))
    rtol_back = row.get("rtol_back", 0.0) or max(rtol, 1e-3)
    k = 2.0 * np.pi * medium / wavelength
    floor = 1.000001e-6 / k
    angles = np.asarray(row.get("angles", ()), float)
    L = row.get("moments", 0)
    comps = []
    for fraction, m_re, m_im, modes in row["components"]:
        dens = Density(modes)
        comps.append((fraction, m_re, m_im, dens, dens.segments(floor)))
    fsum = sum(c[0] for c in comps)
    # Efficiencies, component by component.
    eff = []
    for fraction, m_re, m_im, dens, edges in comps:
        sp = Spheres(k, m_re, m_im, medium, None, threads)
        rule = Trapezoids(edges, lambda t, where, w, sp=sp, dens=dens: sp.efficiencies(t) @ (w * dens(t, where)))
        eff.append((fraction / fsum, rule))
    scal, prev = converge([r for _, r in eff], lambda: scalars([(f, r.total()) for f, r in eff]),
                          lambda v: allowed_scalars(v, rtol, rtol_back), 2, MAX_EFFICIENCY_NODES, "efficiencies", log)
    scal_unc = changes(scal, prev)
    values, unc = dict(scal), dict(scal_unc)
    # The angular group.
    if len(angles) or L:
        gl_mu = gl_w = np.zeros(0)
        if L:
            x_max = max(k * math.exp(c[4][-1]) for c in comps)
            n_max = max(series_length(np.float32(x_max), complex(np.float32(c[1] / medium), np.float32(c[2] / medium)))
                        for c in comps)
            order = n_max + L // 2 + 2
            order += order & 1
            gl_mu, gl_w = special.roots_legendre(order)
        cosines = np.concatenate([np.cos(np.radians(angles)), gl_mu])
        cosines = np.clip(cosines, -1.0, 1.0)
        ang = []
        for fraction, m_re, m_im, dens, edges in comps:
            sp = Spheres(k, m_re, m_im, medium, cosines, threads)
            ang.append((fraction / fsum, Trapezoids(edges, lambda t, where, w, sp=sp, dens=dens:
                                                     sp.weighted_products(t, w * dens(t, where)).ravel())))
        now, prev = converge([r for _, r in ang],
                             lambda: angular([(f, r.total().reshape(4, -1)) for f, r in ang], row, len(angles), gl_mu,
                                             gl_w, scal["c_sca"]),
                             lambda v: allowed_angular(v, rtol), 1, MAX_ANGULAR_NODES, "angular", log)
        ang_unc = changes(now, prev)
        if not L:
            # The angles are normalised by c_sca: its uncertainty carries over.
            rel = scal_unc["c_sca"] / abs(scal["c_sca"])
            for q in ang_unc:
                ang_unc[q] = ang_unc[q] + np.abs(now[q]) * rel
        values.update(now)
        unc.update(ang_unc)
    if all(np.float32(m_im / medium) == 0 for _, _, m_im, _, _ in comps):
        # For a real index the library's qext - qsca is rounding noise, and
        # c_abs = 0, ssa = 1 and c_sca = c_ext hold by definition.
        values.update(c_abs=0.0, ssa=1.0, c_sca=values["c_ext"])
        unc.update(c_abs=0.0, ssa=0.0, c_sca=unc["c_ext"])
    log.append(f"{time.time() - started:.0f} s")
    return row["name"], values, unc, log


# ----------------------------------------------------------------------
# The table.
# ----------------------------------------------------------------------

BIN_KINDS = {"radius": 0, "diameter": 1, "dn_dlog10d": 0, "dn_dlnd": 1, "dn": 2}
QUANTITY_ORDER = ("c_ext", "c_sca", "c_abs", "c_back", "ssa", "g", "lidar_ratio", "F11", "F12", "F33", "F34",
                  "moments", "alpha1", "alpha2", "alpha3", "alpha4", "beta1", "beta2")


def number(v):
    return repr(float(v))


def describe_row(row):
    lines = [f"row {row['name']}",
             f"wavelength {number(row['wavelength'])}",
             f"medium {number(row.get('medium', 1.0))}",
             f"rtol {number(row.get('rtol', 1e-4))}",
             f"rtol_back {number(row.get('rtol_back', 0.0))}",
             f"moments {row.get('moments', 0)}",
             f"expansion {1 if row.get('expansion') else 0}",
             "angles " + " ".join(number(a) for a in row.get("angles", ())),
             f"spheres_bound {row['spheres_bound']}"]
    for fraction, m_re, m_im, modes in row["components"]:
        lines.append(f"component {number(fraction)} {number(m_re)} {number(m_im)}")
        for mode in modes:
            if mode[0] == "samples":
                r, n = mode[1]
                lines.append(f"samples {number(mode[2])} {len(r)} " + " ".join(map(number, r)) + " " +
                             " ".join(map(number, n)))
            elif mode[0] == "bins":
                edges, size_kind, values, value_kind = mode[1]
                lines.append(f"bins {number(mode[2])} 0 {BIN_KINDS[size_kind]} {BIN_KINDS[value_kind]} "
                             f"{len(values)} " + " ".join(map(number, edges)) + " " + " ".join(map(number, values)))
            else:
                lines.append(f"mode {mode[0]} " + " ".join(map(number, mode[1])) +
                             f" {number(mode[2])} {number(mode[3])} {number(mode[4])}")
    return lines


def main():
    warnings.filterwarnings("ignore")
    check_functions()
    names = sys.argv[1:]
    rows = [r for r in ROWS if not names or r["name"] in names]
    cpus = os.cpu_count() or 1
    workers = max(1, min(len(rows), cpus // 4))
    threads = max(1, cpus // workers)
    started = time.time()
    with multiprocessing.Pool(workers) as pool:
        jobs = [pool.apply_async(compute_row, (row, threads)) for row in rows]
        results = {}
        for job in jobs:
            name, values, unc, log = job.get()
            results[name] = (values, unc)
            print(f"{name}: " + "; ".join(log), file=sys.stderr, flush=True)
    out = ["# Dense reference integrals of populations of the library's own spheres, made by",
           "# tests/population/make_population_reference.py: composite trapezoids in ln r on each segment",
           "# between the density's breakpoints, doubled until the last change of every quantity was below",
           f"# {TARGET_SHARE:g} of the error its tolerance allows; efficiencies from quenlite.spheres, the phase",
           "# matrix from quenlite.spheres_at at the requested angles and at Gauss-Legendre cosines exact for the",
           "# largest sphere, projected onto Legendre polynomials and Wigner d-functions.",
           f"# Library {quenlite.__version__}, {time.time() - started:.0f} s on {cpus} CPUs.",
           "# value QUANTITY INDEX REFERENCE UNCERTAINTY (the last doubling's change). A row named for a looser",
           "# rtol holds the reference of the row before it, made for that row's tolerance."]
    for row in rows:
        values, unc = results[row["name"]]
        # A variant is the same population and reference asked for at
        # another tolerance, with its own bound on the spheres.
        for variant in [None] + row.get("variants", []):
            shown = dict(row)
            if variant:
                shown.update(name=variant[0], rtol=variant[1], spheres_bound=variant[2])
            out.extend(describe_row(shown))
            for q in QUANTITY_ORDER:
                if q not in values:
                    continue
                v, u = np.atleast_1d(values[q]), np.atleast_1d(unc[q])
                for i in range(v.size):
                    out.append(f"value {q} {i} {v[i]:.17g} {u[i]:.3g}")
            out.append("end")
    print("\n".join(out))


if __name__ == "__main__":
    main()
