#!/usr/bin/python3
"""Exact qext, qsca and g over the map of small sizes and indices near 1.

The map spans x = 1e-6 ... 1 and |m - 1| = 1e-4 ... 1 in half decades, for
m - 1 of both signs, lossless (Im m = 0) and slightly absorbing
(Im m = 1e-3). There single precision loses the scattering efficiency:
qsca scales as x^4 |m - 1|^2 while the float series carries rounding noise
of the coefficients' own size.

The method is the one of make_reference.py, except that psi_n(x) and
chi_n(x) come from mpmath's Bessel functions of half-integer order,
psi_n = sqrt(pi x/2) J_{n+1/2}(x) and chi_n = -sqrt(pi x/2) Y_{n+1/2}(x):
at x = 1e-6 the upward recurrence for psi loses 12 digits an order, more
than any working precision can spare. Only a handful of terms matter, so
every point is computed at 60 and 90 digits (the coefficients cancel
about 2 log10(1/x) + log10(1/|m - 1|) digits) and kept only when both agree
to 25 digits. About ten seconds in all.

    /usr/bin/python3 tests/reference/make_accuracy_map.py > tests/reference/accuracy_map.txt
"""
import multiprocessing
import sys

import mpmath
from mpmath import mp, mpf, mpc

from make_reference import f32, g_terms, mie_coefficients

REQUIRED_DIGITS = 25
PRECISIONS = (60, 90)
SIZES = [10.0 ** (k / 2) for k in range(-12, 1)]
DISTANCES = [10.0 ** (k / 2) for k in range(-8, 1)]
ABSORPTIONS = (0.0, 1e-3)


def efficiencies(x, m, dps):
    """qext, qsca and g of the exact series, at dps digits."""
    with mp.workdps(dps):
        x = mpf(x)
        m = mpc(m)
        y = m * x
        negligible = mpf(10) ** (-(REQUIRED_DIGITS + 10))
        # D_n(y) downward from far above: its starting error shrinks by
        # |y|/(2n) or better a step.
        nstart = 60 + int(4 * abs(y))
        d = [mpc(0)] * (nstart + 1)
        for n in range(nstart, 0, -1):
            d[n - 1] = n / y - 1 / (d[n] + n / y)
        root = mpmath.sqrt(mp.pi * x / 2)

        def xi(n):
            return mpc(root * mpmath.besselj(n + mpf(1) / 2, x), root * mpmath.bessely(n + mpf(1) / 2, x))

        sca = ext = gsum = largest = mpf(0)
        xi_prev = xi(0)
        a_prev = b_prev = None
        n = 0
        while True:
            n += 1
            xi_n = xi(n)
            psi, psi_prev = xi_n.real, xi_prev.real
            a, b = mie_coefficients(n, d[n], m, x, psi, psi_prev, xi_n, xi_prev)
            sca += (2 * n + 1) * (abs(a) ** 2 + abs(b) ** 2)
            ext += (2 * n + 1) * (a + b).real
            own, cross = g_terms(n, a, b, a_prev, b_prev)
            gsum += own
            gsum += cross
            a_prev, b_prev, xi_prev = a, b, xi_n
            size = (2 * n + 1) * (abs(a) ** 2 + abs(b) ** 2)
            largest = max(largest, size)
            if n >= 3 and size < negligible * largest:
                break
        x2 = x * x
        qsca = 2 * sca / x2
        return 2 * ext / x2, qsca, 4 * gsum / (x2 * qsca)


def map_point(point):
    x, m = point
    lo = efficiencies(x, m, PRECISIONS[0])
    hi = efficiencies(x, m, PRECISIONS[1])
    with mp.workdps(PRECISIONS[1]):
        for u, v in zip(lo, hi):
            if abs(u - v) > abs(v) * mpf(10) ** (-REQUIRED_DIGITS):
                raise RuntimeError(f"x={x} m={m}: not settled to {REQUIRED_DIGITS} digits")
        e = lambda v: mpmath.nstr(v, 20, min_fixed=1, max_fixed=0)
        return f"{x!r} {m.real!r} {m.imag!r} " + " ".join(e(v) for v in hi)


def points():
    """(x, m) with every part a float, the index m = 1 + s d + i k."""
    out = []
    for x in SIZES:
        for d in DISTANCES:
            for sign in (1, -1):
                if sign < 0 and d >= 1:
                    continue  # m = 0 is rejected
                for k in ABSORPTIONS:
                    out.append((f32(x), complex(f32(1 + sign * d), f32(k))))
    return out


def main():
    with multiprocessing.Pool(min(4, multiprocessing.cpu_count())) as pool:
        rows = pool.map(map_point, points(), chunksize=4)
    print("# Exact efficiencies over the small-size, index-near-1 map; regenerate with")
    print("# tests/reference/make_accuracy_map.py.")
    print(f"# Settled to {REQUIRED_DIGITS} digits at {PRECISIONS[0]} and {PRECISIONS[1]} digits of working precision.")
    print("# x m_re m_im qext qsca g")
    for r in rows:
        print(r)


if __name__ == "__main__":
    sys.exit(main())
