"""Legendre polynomials and the Wigner d-functions the scattering-matrix
expansion uses, tabulated at given cosines.

All are evaluated by their three-term recurrence in the degree l, upward
from the closed form at the lowest degree; the recurrence is stable in that
direction for every cosine in [-1, 1] (the functions are bounded by 1 and
the recurrence has no growing companion solution there).
"""
import functools

import numpy as np


@functools.lru_cache(maxsize=32)
def gauss_legendre(n):
    """The n-point Gauss-Legendre cosines and weights on [-1, 1] (read-only)."""
    mu, w = np.polynomial.legendre.leggauss(n)
    mu.flags.writeable = w.flags.writeable = False
    return mu, w


def legendre_table(lmax, mu):
    """P_l(mu) for l = 0 ... lmax - 1, shape (lmax, len(mu))."""
    mu = np.asarray(mu, dtype=float)
    p = np.zeros((max(lmax, 2), mu.size))
    p[0] = 1.0
    p[1] = mu
    for l in range(1, lmax - 1):
        p[l + 1] = ((2 * l + 1) * mu * p[l] - l * p[l - 1]) / (l + 1)
    return p[:lmax]


def wigner_d_table(lmax, m, n, mu):
    """d^l_{mn}(theta) at mu = cos(theta) for l = 0 ... lmax - 1 (zero below
    l = max(|m|, |n|)), for (m, n) = (0, 2), (2, 2) or (2, -2).

    Lowest degree l0 = 2: d^2_{02} = sqrt(6)/4 sin^2(theta),
    d^2_{22} = ((1 + mu)/2)^2, d^2_{2,-2} = ((1 - mu)/2)^2. Upward:
    l sqrt(((l+1)^2 - m^2)((l+1)^2 - n^2)) d^{l+1}
      = (2l+1)(l(l+1) mu - m n) d^l - (l+1) sqrt((l^2 - m^2)(l^2 - n^2)) d^{l-1}."""
    mu = np.asarray(mu, dtype=float)
    d = np.zeros((max(lmax, 3), mu.size))
    start = {(0, 2): np.sqrt(6.0) / 4 * (1 - mu * mu), (2, 2): ((1 + mu) / 2) ** 2,
             (2, -2): ((1 - mu) / 2) ** 2}
    d[2] = start[(m, n)]
    for l in range(2, lmax - 1):
        below = (l + 1) * np.sqrt((l * l - m * m) * (l * l - n * n)) * d[l - 1]
        above = l * np.sqrt(((l + 1) ** 2 - m * m) * ((l + 1) ** 2 - n * n))
        d[l + 1] = ((2 * l + 1) * (l * (l + 1) * mu - m * n) * d[l] - below) / above
    return d[:lmax]
