#!/usr/bin/python3
"""High-precision Mie reference values for quenlite's accuracy tests.

Every case is computed twice, at two working precisions and with two
starting orders for the logarithmic-derivative recurrence, and written only
when both agree to REQUIRED_DIGITS significant digits. The series is summed
until its terms are negligible at the working precision, so the values are
the exact Mie results for the float inputs, not for a truncated series.

The method, from Mie theory:
  psi_n(x) and chi_n(x) (psi = x j_n, chi = -x y_n) by upward recurrence
    f_n = (2n-1)/x f_{n-1} - f_{n-2}, from psi_{-1} = cos x, psi_0 = sin x,
    chi_{-1} = -sin x, chi_0 = cos x; in ample precision the upward psi
    loses digits only where a_n and b_n are far below the working precision;
  D_n(mx) = psi_n'(mx)/psi_n(mx) by downward recurrence
    D_{n-1} = n/y - 1/(D_n + n/y) from far above;
  xi_n = psi_n - i chi_n, and
    a_n = ((D_n/m + n/x) psi_n - psi_{n-1}) / ((D_n/m + n/x) xi_n - xi_{n-1}),
    b_n = ((m D_n + n/x) psi_n - psi_{n-1}) / ((m D_n + n/x) xi_n - xi_{n-1});
  qsca = 2/x^2 sum (2n+1)(|a_n|^2 + |b_n|^2), qext = 2/x^2 sum (2n+1) Re(a_n + b_n),
  qback = 1/x^2 |sum (2n+1)(-1)^n (a_n - b_n)|^2,
  g = 4/(x^2 qsca) sum [n(n+2)/(n+1) Re(a_n a*_{n+1} + b_n b*_{n+1})
                        + (2n+1)/(n(n+1)) Re(a_n b*_n)],
  S1 = sum (2n+1)/(n(n+1)) (a_n pi_n + b_n tau_n), S2 the same with pi and
  tau exchanged, with pi_{n+1} = ((2n+1) mu pi_n - (n+1) pi_{n-1})/n and
  tau_n = n mu pi_n - (n+1) pi_{n-1}.

The amplitudes are evaluated at the cosines the library's angle grid holds
(each a float), so that the table tests the series and not the grid.

Regenerate the committed table with (Debian's python3-mpmath):
    /usr/bin/python3 tests/reference/make_reference.py > tests/reference/mie_reference.txt
"""
import math
import multiprocessing
import struct
import sys

import mpmath
from mpmath import mp, mpf, mpc

REQUIRED_DIGITS = 30
PRECISIONS = (50, 70)


def f32(v):
    """The float32 nearest to v, as the exact Python float it is."""
    return struct.unpack("f", struct.pack("f", v))[0]


def library_cosines(nang):
    """The cosines of the library's grid, indices 1 ... 2*nang-1, as floats."""
    p = f32(4.0 * math.atan(1.0))
    dtheta = f32(0.5 * p / (nang - 1))
    direct = [f32(math.cos((j - 1) * dtheta)) for j in range(1, nang + 1)]
    return direct + [-direct[j - 1] for j in range(nang - 1, 0, -1)]


def mie_coefficients(n, dn, m, x, psi, psi_prev, xi, xi_prev):
    """a_n and b_n from D_n(mx), psi_n(x), psi_{n-1}(x), xi_n(x), xi_{n-1}(x)."""
    qa = dn / m + n / x
    qb = m * dn + n / x
    return (qa * psi - psi_prev) / (qa * xi - xi_prev), (qb * psi - psi_prev) / (qb * xi - xi_prev)


def g_terms(n, a, b, a_prev, b_prev):
    """The terms of order n of the asymmetry sum: the a_n b_n* term and, for
    n > 1, the cross-order term of n - 1 and n."""
    own = mpf(2 * n + 1) / (n * (n + 1)) * (a * b.conjugate()).real
    if a_prev is None:
        return own, mpf(0)
    k = n - 1
    return own, mpf(k * (k + 2)) / (k + 1) * (a_prev * a.conjugate() + b_prev * b.conjugate()).real


def mie_exact(x, m, cosines, dps, start_factor):
    with mp.workdps(dps):
        x = mpf(x)
        m = mpc(m)
        y = m * x
        ymod = abs(y)
        negligible = mpf(10) ** (-(REQUIRED_DIGITS + 10))
        largest = mpf(0)
        nmin = int(x + 4 * mpmath.cbrt(x) + 2) + 10
        ncap = int(2 * max(nmin, ymod)) + 200
        nstart = int(start_factor * (max(ncap, ymod) + 50 + 10 * mpmath.cbrt(ymod)))
        d = [mpc(0)] * (nstart + 1)
        for n in range(nstart, 0, -1):
            d[n - 1] = n / y - 1 / (d[n] + n / y)

        psi_prev2, psi_prev = mpmath.cos(x), mpmath.sin(x)
        chi_prev2, chi_prev = -mpmath.sin(x), mpmath.cos(x)
        xi_prev = mpc(psi_prev, -chi_prev)
        pi_prev = [mpf(0)] * len(cosines)
        pi_cur = [mpf(1)] * len(cosines)
        s1 = [mpc(0)] * len(cosines)
        s2 = [mpc(0)] * len(cosines)
        sca = ext = mpf(0)
        back = mpc(0)
        gsum = mpf(0)
        a_prev = b_prev = None
        n = 0
        while True:
            n += 1
            if n > ncap:
                raise RuntimeError("series did not converge")
            psi = (2 * n - 1) * psi_prev / x - psi_prev2
            chi = (2 * n - 1) * chi_prev / x - chi_prev2
            xi = mpc(psi, -chi)
            a, b = mie_coefficients(n, d[n], m, x, psi, psi_prev, xi, xi_prev)
            sca += (2 * n + 1) * (abs(a) ** 2 + abs(b) ** 2)
            ext += (2 * n + 1) * (a + b).real
            back += (2 * n + 1) * (-1) ** n * (a - b)
            own, cross = g_terms(n, a, b, a_prev, b_prev)
            gsum += own
            gsum += cross
            fn = mpf(2 * n + 1) / (n * (n + 1))
            for j, mu in enumerate(cosines):
                pi = pi_cur[j]
                tau = n * mu * pi - (n + 1) * pi_prev[j]
                s1[j] += fn * (a * pi + b * tau)
                s2[j] += fn * (a * tau + b * pi)
                pi_cur[j] = ((2 * n + 1) * mu * pi - (n + 1) * pi_prev[j]) / n
                pi_prev[j] = pi
            a_prev, b_prev = a, b
            psi_prev2, psi_prev = psi_prev, psi
            chi_prev2, chi_prev = chi_prev, chi
            xi_prev = xi
            size = (2 * n + 1) * (abs(a) + abs(b))
            largest = max(largest, size)
            if n >= nmin and size < negligible * largest:
                break
        x2 = x * x
        qsca = 2 * sca / x2
        return {
            "qext": 2 * ext / x2,
            "qsca": qsca,
            "qback": abs(back) ** 2 / x2,
            "g": 4 * gsum / (x2 * qsca),
            "s1": s1,
            "s2": s2,
        }


def agree(u, v, scale):
    return abs(u - v) <= scale * mpf(10) ** (-REQUIRED_DIGITS)


def reference_case(case):
    x, m_re, m_im, nang, regime = case
    x, m = f32(x), complex(f32(m_re), f32(m_im))
    cosines = library_cosines(nang)
    lo = mie_exact(x, m, cosines, PRECISIONS[0], 1.0)
    hi = mie_exact(x, m, cosines, PRECISIONS[1], 1.5)
    with mp.workdps(PRECISIONS[1]):
        for key in ("qext", "qsca", "qback", "g"):
            if not agree(lo[key], hi[key], abs(hi[key])):
                raise RuntimeError(f"{case}: {key} not settled to {REQUIRED_DIGITS} digits")
        scale = max(abs(v) for v in hi["s1"] + hi["s2"])
        for key in ("s1", "s2"):
            if not all(agree(u, v, scale) for u, v in zip(lo[key], hi[key])):
                raise RuntimeError(f"{case}: {key} not settled to {REQUIRED_DIGITS} digits")
        e = lambda v: mpmath.nstr(v, 25, min_fixed=1, max_fixed=0)
        lines = [f"case {x!r} {m.real!r} {m.imag!r} {nang} {regime} "
                 + " ".join(e(hi[k]) for k in ("qext", "qsca", "qback", "g"))]
        for k in range(2 * nang - 1):
            lines.append(f"amp {k} {e(hi['s1'][k].real)} {e(hi['s1'][k].imag)} "
                         f"{e(hi['s2'][k].real)} {e(hi['s2'][k].imag)}")
        return "\n".join(lines)


def cases():
    """(x, Re m, Im m, nang, regime) rows."""
    rows = [
        # Worked examples and the demonstration case.
        (1.0, 1.5, 0.0, 3, "moderate"),
        (3.0, 1.33, 0.0, 5, "moderate"),
        (0.1, 1.33, 0.1, 10, "small"),
        # Small spheres, from nearly index-matched to metallic.
        (0.01, 1.01, 0.0, 3, "small"),
        (0.01, 1.5, 0.0, 3, "small"),
        (0.02, 2.0, 1.0, 3, "small"),
        (0.05, 1.33, 1e-3, 3, "small"),
        (0.3, 1.5, 0.01, 4, "small"),
        # Moderate sizes.
        (2.0, 1.05, 0.0, 7, "moderate"),
        (5.0, 1.5, 0.1, 7, "moderate"),
        (10.0, 1.33, 0.0, 7, "moderate"),
        (10.0, 1.5, 0.01, 7, "moderate"),
        (25.0, 2.0, 1.0, 5, "moderate"),
        (40.0, 1.2, 0.0, 5, "moderate"),
        # Strong absorption.
        (3.0, 1.5, 10.0, 5, "absorbing"),
        (30.0, 3.0, 3.0, 5, "absorbing"),
        (200.0, 10.0, 10.0, 3, "absorbing"),
        (1000.0, 1.5, 0.1, 3, "absorbing"),
        # High index: |m x| far above x, where the recurrence start matters.
        (0.1, 10.0, 0.0, 3, "high-index"),
        (0.5, 100.0, 0.0, 3, "high-index"),
        (1.0, 30.0, 0.0, 3, "high-index"),
        (4.146, 100.0, 0.0, 3, "high-index"),
        (10.0, 50.0, 0.0, 3, "high-index"),
        (29.85, 100.0, 0.0, 3, "high-index"),
        (100.0, 10.0, 0.0, 3, "high-index"),
        (20.0, 100.0, 1.0, 3, "high-index"),
        # Large, weakly absorbing spheres.
        (100.0, 1.33, 1e-3, 3, "large"),
        (300.0, 1.5, 0.0, 3, "large"),
        (500.0, 1.5, 0.0, 3, "large"),
        (1000.0, 1.33, 1e-5, 3, "large"),
        (2000.0, 1.33, 0.0, 3, "large"),
        (1400.0, 2.0, 1e-4, 3, "large"),
        # Nearly index-matched large spheres: single precision's weakest spot.
        (500.0, 1.01, 0.0, 3, "matched"),
        (2500.0, 1.01, 0.0, 3, "matched"),
    ]
    # Regressions: lossless spheres near the term limit whose downward
    # recurrence met a denominator D_{k+1} + (k+1)/y of exactly 0 + 0i in
    # float and gave not-a-number everywhere (the first from a report, the
    # others from tests/nonfinite_sweep.cpp run without the guard).
    h = float.fromhex
    rows += [
        (h("0x1.9b1e9ap+6"), h("0x1.d00e58p+4"), 0.0, 3, "pole"),  # x 102.78, m 29.0035, k = 1542
        (h("0x1.514e82p+9"), h("0x1.1984bep+2"), 0.0, 3, "pole"),  # x 674.6, m 4.40
        (h("0x1.b54ba6p+10"), h("0x1.b24c0cp+0"), 0.0, 3, "pole"),  # x 1749.2, m 1.696
        (h("0x1.51e9dp-14"), h("0x1.1a4b86p+25"), 0.0, 3, "pole"),  # x 8.07e-5, m 3.70e7
    ]
    # Sweeps in x for the accuracy plot, each up to the term limit.
    for m_re, m_im in ((1.33, 0.0), (1.5, 0.001), (3.0, 0.1), (10.0, 0.0)):
        top = 2985.0 / abs(complex(m_re, m_im))
        steps = 28
        for i in range(steps + 1):
            x = 0.01 * (top / 0.01) ** (i / steps)
            rows.append((float(f"{x:.4g}"), m_re, m_im, 2, "sweep"))
    return rows


def main():
    with multiprocessing.Pool() as pool:
        blocks = pool.map(reference_case, cases(), chunksize=1)
    print("# Exact Mie values for float inputs; regenerate with tests/reference/make_reference.py.")
    print(f"# Settled to {REQUIRED_DIGITS} digits at {PRECISIONS[0]} and {PRECISIONS[1]} digits of working precision.")
    print("# case x m_re m_im nang regime qext qsca qback g")
    print("# amp k s1_re s1_im s2_re s2_im   (k = exported index, angle k*90/(nang-1) degrees)")
    for b in blocks:
        print(b)


if __name__ == "__main__":
    sys.exit(main())
