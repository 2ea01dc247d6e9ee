#!/usr/bin/env python3
"""Exact efficiencies of layered spheres, for the tests' reference table.

Each layer's radial function is written as A psi_n(m rho) + B xi_n(m rho)
with the Riccati-Bessel functions themselves, evaluated by mpmath's Bessel
functions at high precision; A and B are solved from the boundary
conditions layer by layer (the a-mode keeps u and u'/m continuous, the
b-mode u and m u', derivatives taken in each layer's own argument), and a_n,
b_n follow from the outer layer's function at the particle's surface. This
is a different formulation from the library's (no logarithmic derivatives,
no ratio recurrences), and the working precision absorbs the cancellation
and the growth that the library's formulation avoids; every case is
computed at two precisions, chosen for its largest Im(m x), and must agree to 1e-14 before it is written.

Inputs are dyadic or otherwise exact in float, so that the table tests the
series, not the rounding of its inputs. Writes the table to standard output:

    python3 make_layered_reference.py > layered_reference.txt
"""
import sys

import mpmath as mp

# (name, x per layer, m per layer), innermost first.
CASES = [
    ("core-shell small", [0.25, 0.5], [1.5 + 0.5j, 1.25]),
    ("core-shell", [1.0, 1.5], [1.5 + 0.0j, 1.25 + 0.0j]),
    ("soot in sulfate", [0.75, 2.0], [1.75 + 0.625j, 1.5 + 0.0j]),
    ("water shell on sulfate", [3.0, 5.0], [1.5 + 2.0 ** -23 * 1j, 1.3359375 + 2.0 ** -30 * 1j]),
    ("thin shell", [2.0, 2.0009765625], [1.5, 2.0 + 1.0j]),
    ("thin absorbing shell", [5.0, 5.0009765625], [1.25, 1.5 + 10.0j]),
    ("absorbing core, Im m 10", [4.0, 6.0], [2.0 + 10.0j, 1.5 + 0.125j]),
    ("absorbing shell, Im m 10", [4.0, 6.0], [1.5, 2.0 + 10.0j]),
    ("metal core, dielectric shell", [0.5, 0.625], [0.25 + 3.0j, 1.5]),
    ("air core", [8.0, 10.0], [1.0, 1.5 + 0.0078125j]),
    ("index below one", [6.0, 7.0], [0.75 + 0.25j, 1.125]),
    ("large core-shell", [30.0, 40.0], [1.5 + 0.0009765625j, 1.3359375]),
    ("three layers", [1.0, 2.0, 3.0], [2.0 + 1.0j, 1.5, 1.25 + 0.0078125j]),
    ("three layers, thin middle", [3.0, 3.0009765625, 4.0], [1.5, 1.75 + 5.0j, 1.25]),
    ("three layers, graded", [5.0, 7.5, 10.0], [1.75 + 0.25j, 1.5 + 0.0625j, 1.375]),
    ("large, x 200", [150.0, 200.0], [1.5 + 0.0078125j, 1.3359375 + 0.0001220703125j]),
    ("fifty layers, graded", [j / 8 for j in range(1, 51)],
     [1.25 + j / 128 + (j % 2) / 64 * 1j for j in range(1, 51)]),
]


_cache = {}


def riccati(n, z):
    """psi_n(z), psi_n'(z), xi_n(z), xi_n'(z) with xi = psi - i chi, chi = -z y_n."""
    key = (n, z, mp.mp.dps)
    if key not in _cache:
        _cache[key] = _riccati(n, z)
    return _cache[key]


def _riccati(n, z):
    def psi(k):
        return mp.sqrt(mp.pi * z / 2) * mp.besselj(k + mp.mpf(1) / 2, z)

    def xi(k):
        # The Hankel function directly: j + i y cancels where Im z is large.
        return mp.sqrt(mp.pi * z / 2) * mp.hankel1(k + mp.mpf(1) / 2, z)

    p, pm = psi(n), psi(n - 1)
    q, qm = xi(n), xi(n - 1)
    return p, pm - n / z * p, q, qm - n / z * q


def coefficients(xs, ms, n):
    """a_n and b_n of the layered sphere."""
    out = []
    for mode in ("a", "b"):
        # u and the mode's second quantity (u'/m or m u') of layer 1 at x_1.
        A, B = mp.mpc(1), mp.mpc(0)
        for l in range(len(xs)):
            m = ms[l]
            if l > 0:
                # Continuity at x_{l-1}: solve A psi + B xi = U, w(A psi' + B xi') = V.
                z = m * xs[l - 1]
                p, dp, q, dq = riccati(n, z)
                w = 1 / m if mode == "a" else m
                det = w * 1j  # w times the Wronskian psi xi' - psi' xi = i
                A, B = (U * w * dq - q * V) / det, (p * V - U * w * dp) / det
            z = m * xs[l]
            p, dp, q, dq = riccati(n, z)
            w = 1 / m if mode == "a" else m
            U, V = A * p + B * q, w * (A * dp + B * dq)
        # Outside (m = 1): c (psi - a xi) = U, c (psi' - a xi') = V.
        p, dp, q, dq = riccati(n, mp.mpf(xs[-1]))
        out.append((dp * U - p * V) / (dq * U - q * V))
    return out


def efficiencies(xs, ms):
    x = mp.mpf(xs[-1])
    nstop = int(float(xs[-1]) + 4 * float(xs[-1]) ** 0.3333 + 2)
    # Terms beyond the library's count are summed too: the reference is
    # the infinite series, to which the last terms add below 1e-12.
    top = nstop + 10 + int(2 * float(xs[-1]) ** (1 / 3))
    coef = [coefficients(xs, ms, n) for n in range(1, top + 1)]
    ext = sca = asym = back = mp.mpf(0)
    back = mp.mpc(0)
    for i, (a, b) in enumerate(coef):
        n = i + 1
        ext += (2 * n + 1) * mp.re(a + b)
        sca += (2 * n + 1) * (abs(a) ** 2 + abs(b) ** 2)
        asym += mp.mpf(2 * n + 1) / (n * (n + 1)) * mp.re(a * mp.conj(b))
        if i + 1 < len(coef):
            a1, b1 = coef[i + 1]
            asym += mp.mpf(n * (n + 2)) / (n + 1) * mp.re(a * mp.conj(a1) + b * mp.conj(b1))
        back += (2 * n + 1) * (-1) ** n * (a - b)
    return (2 / x ** 2 * ext, 2 / x ** 2 * sca, abs(back) ** 2 / x ** 2, 2 * asym / sca)


def main() -> None:
    print("# Efficiencies of layered spheres from the Riccati-Bessel functions at high precision")
    print("# (tests/reference/make_layered_reference.py, mpmath). One case a line:")
    print("# layers, then x_j m_re_j m_im_j per layer innermost first, then qext qsca qback g.")
    for name, xs, ms in CASES:
        ms = [complex(m) for m in ms]
        results = []
        # mpmath forms the Hankel function of a complex argument from J and Y,
        # which cancel like exp(2 Im z): the precision grows with it.
        base = 30 + int(0.87 * max(abs(m.imag) * x for x, m in zip(xs, ms)))
        for dps in (base, base + 20):
            mp.mp.dps = dps
            results.append(efficiencies(xs, [mp.mpc(m.real, m.imag) for m in ms]))
        for lo, hi in zip(*results):
            if abs(lo - hi) > 1e-14 * abs(hi):
                sys.exit(f"{name}: the reference is not converged ({lo} vs {hi})")
        layers = " ".join(f"{x!r} {m.real!r} {m.imag!r}" for x, m in zip(xs, ms))
        values = " ".join(mp.nstr(v, 17) for v in results[1])
        print(f"{len(xs)} {layers} {values}  # {name}")
        sys.stdout.flush()


if __name__ == "__main__":
    main()
