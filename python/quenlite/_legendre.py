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
    """The n-point Gauss-Legendre cosines (ascending) and weights on
    [-1, 1], read-only, in O(n) memory.

    Each node is a root of P_n, found by Newton's method from the
    asymptotic estimate x_k ~ (1 - (n-1)/(8 n^3) - (39 - 28/sin^2 t)/(384 n^4))
    cos t, t = pi (4k - 1)/(4n + 2), close enough to its root that every
    node converges to its own root, in three or four steps. P_n and
    P_n' come from the three-term recurrence run upward in the degree
    (stable on [-1, 1]), vectorised over the nodes of the upper half; the
    lower half is its mirror image, so the rule is exactly symmetric.
    The iteration stops one step after the largest correction falls below
    one unit in the last place of 1. Measured against roots and weights
    computed to 40 digits (mpmath) for n = 33, 400 and 2000, every node
    checked is within half a unit in the last place of its own magnitude
    (correctly rounded) and every weight within one unit in the last place
    of 1 in absolute terms; near the ends, where the weights are small,
    that is a larger relative error, set by the rounding of the node.
    The weights are 2 / ((1 - x)(1 + x) P_n'(x)^2), 1 - x being exact for
    the nodes near 1, rescaled so that they sum to 2, the integral of 1.
    """
    n = int(n)
    if n < 1:
        raise ValueError(f"a Gauss-Legendre rule needs at least one node, not {n}")
    if n == 1:
        mu, w = np.zeros(1), np.full(1, 2.0)
    else:
        k = np.arange(1, n // 2 + 1, dtype=float)
        t = np.pi * (4 * k - 1) / (4 * n + 2)
        n2 = float(n) * n
        x = (1 - (n - 1) / (8 * n2 * n) - (39 - 28 / np.sin(t) ** 2) / (384 * n2 * n2)) * np.cos(t)
        last = False
        for _ in range(100):
            p, dp = _legendre_and_derivative(n, x)
            step = p / dp
            x = x - step
            if last:
                break
            last = bool(np.max(np.abs(step)) <= np.finfo(float).eps)
        _, dp = _legendre_and_derivative(n, x)
        half_w = 2 / ((1 - x) * (1 + x) * dp * dp)
        middle = n % 2 == 1
        if middle:
            _, d0 = _legendre_and_derivative(n, np.zeros(1))
            w0 = 2 / (d0 * d0)
        # x holds the roots in (0, 1) in descending order.
        mu = np.concatenate([-x, [0.0] if middle else [], x[::-1]])
        w = np.concatenate([half_w, w0 if middle else [], half_w[::-1]])
        w *= 2 / w.sum()
    mu.flags.writeable = w.flags.writeable = False
    return mu, w


def _legendre_and_derivative(n, x):
    """P_n(x) and P_n'(x) by the upward recurrence, for |x| < 1."""
    p_prev, p = np.ones_like(x), x.copy()
    for l in range(1, n):
        p_prev, p = p, ((2 * l + 1) * x * p - l * p_prev) / (l + 1)
    return p, n * (x * p - p_prev) / (x * x - 1)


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
