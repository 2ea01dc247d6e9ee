"""Writes tests/population/distribution_reference.txt: moments <r^k> of
single modes, truncated and untruncated, from their closed forms evaluated
by mpmath at 50 digits.

Each line is
    family  p0 p1 p2 p3  r_min r_max  k  moment
with the family's public parameters (QUENLITE_LOGNORMAL 1: r_median,
sigma_g; QUENLITE_GAMMA 2: r_eff, v_eff; QUENLITE_MODIFIED_GAMMA 3: a,
alpha, b, gamma; QUENLITE_POWER_LAW 4: exponent), all exactly representable
doubles written as hex floats, r_max inf for none, and the moment of the
normalised density as a hex float (rows whose moment is outside the normal
doubles are left out). The closed forms:
  lognormal  r_median^k e^(k^2 s^2/2) [Phi(b - k s) - Phi(a - k s)] / [Phi(b) - Phi(a)],
             s = ln sigma_g, a and b the standardised ends (Phi's differences
             from erfc of the far side);
  gamma      as a modified gamma with alpha = (1 - 3 v)/v, b = 1/(r_eff v), gamma 1;
  mod. gamma Gamma(s_k, x0, x1) / Gamma(s_0, x0, x1) b^(-k/gamma), s_k = (alpha + 1 + k)/gamma,
             x = b r^gamma at the ends (the generalized incomplete gamma,
             which takes s_k <= 0 when x0 > 0);
  power law  the integral of r^(e + k) over that of r^e.
Run by hand, once:
    /usr/bin/python3 tests/population/make_distribution_reference.py
"""
import os

import mpmath as mp

mp.mp.dps = 50
OUT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "distribution_reference.txt")
KS = [-2, -1, -0.5, 0, 1, 2, 2.5, 3, 4, 6, 8]
INF = float("inf")


def phi_mass(a, b):
    """Phi(b) - Phi(a), from the side away from 0."""
    if a >= 0:
        return (mp.erfc(a / mp.sqrt(2)) - mp.erfc(b / mp.sqrt(2))) / 2
    if b <= 0:
        return (mp.erfc(-b / mp.sqrt(2)) - mp.erfc(-a / mp.sqrt(2))) / 2
    return (mp.erf(b / mp.sqrt(2)) + mp.erf(-a / mp.sqrt(2))) / 2


def lognormal(k, r_median, sigma_g, r_min, r_max):
    mu, s = mp.log(r_median), mp.log(sigma_g)
    a = (mp.log(r_min) - mu) / s if r_min > 0 else -mp.inf
    b = (mp.log(r_max) - mu) / s if r_max < INF else mp.inf
    return mp.exp(k * mu + (k * s) ** 2 / 2) * phi_mass(a - k * s, b - k * s) / phi_mass(a, b)


def gamma_mass(s, x0, x1):
    """The integral of u^(s-1) e^-u from x0 to x1, in logarithms of Gamma for s > 0."""
    if s > 0 and x0 == 0 and x1 == mp.inf:
        return mp.gamma(s)
    return mp.gammainc(s, x0, x1)


def modified_gamma(k, a, alpha, b, g, r_min, r_max):
    s0 = (alpha + 1) / g
    sk = (alpha + 1 + k) / g
    x0 = b * mp.mpf(r_min) ** g if r_min > 0 else mp.mpf(0)
    x1 = b * mp.mpf(r_max) ** g if r_max < INF else mp.inf
    if sk <= 0 and x0 == 0:
        return mp.inf
    if x0 == 0 and x1 == mp.inf:
        return mp.exp(mp.loggamma(sk) - mp.loggamma(s0) - (mp.mpf(k) / g) * mp.log(b))
    if sk <= 0 and x0 == 0:
        return mp.inf
    return gamma_mass(sk, x0, x1) / gamma_mass(s0, x0, x1) * b ** (-mp.mpf(k) / g)


def power_law(k, e, r_min, r_max):
    def integral(c):
        if c == 0:
            return mp.log(r_max) - mp.log(r_min)
        return (mp.mpf(r_max) ** c - mp.mpf(r_min) ** c) / c
    return integral(e + k + 1) / integral(e + 1)


def cases():
    lg = [(1.0, 1.5, 0, INF), (0.1, 10.0, 0, INF), (0.1, 10.0, 0.01, 1.0), (1e-300, 1.5, 0, INF),
          (2.0, 1.2, 1.0, 3.0), (1.0, 1.5, 10.0, INF), (1.0, 1.5, 0, 0.125), (0.05, 1.0001, 0, INF),
          (1e4, 5.0, 1e3, 1e5), (3.0, 2.0, 2.0, 2.5)]
    for r_median, sigma_g, r_min, r_max in lg:
        yield 1, (r_median, sigma_g), r_min, r_max, lambda k, p=(r_median, sigma_g), lo=r_min, hi=r_max: \
            lognormal(k, mp.mpf(p[0]), mp.mpf(p[1]), lo, hi)
    gm = [(1.0, 0.499, 0, INF), (1.0, 0.49999, 0, INF), (1.0, 0.1, 0, INF), (2.0, 0.3, 0.1, 5.0),
          (1.0, 0.3, 0.01, INF), (10.0, 0.01, 0, INF), (1.0, 0.2, 0, 0.5)]
    for r_eff, v_eff, r_min, r_max in gm:
        v = mp.mpf(v_eff)
        alpha = (1 - 3 * v) / v
        b = 1 / (mp.mpf(r_eff) * v)
        yield 2, (r_eff, v_eff), r_min, r_max, lambda k, al=alpha, bb=b, lo=r_min, hi=r_max: \
            modified_gamma(k, 1, al, bb, 1, lo, hi)
    mg = [(1.0, -0.9, 1.0, 5.0, 0, INF), (1.0, -0.99, 1.0, 1.0, 0, INF), (1.0, -0.999999, 2.0, 1.0, 0, INF),
          (1.0, 1e6, 1.0, 1.0, 0, INF), (1.0, 2.0, 3.0, 0.5, 0.1, 10.0), (5.0, -0.5, 1.0, 2.0, 0.25, 1.5),
          (1.0, -0.9, 1.0, 5.0, 0.5, INF), (2.0, 6.0, 2.0, 1.0, 0, 4.0), (1.0, 1e6, 1.0, 1.0, 0, 1e6)]
    for a, alpha, b, g, r_min, r_max in mg:
        yield 3, (a, alpha, b, g), r_min, r_max, lambda k, p=(a, alpha, b, g), lo=r_min, hi=r_max: \
            modified_gamma(k, mp.mpf(p[0]), mp.mpf(p[1]), mp.mpf(p[2]), mp.mpf(p[3]), lo, hi)
    pl = [(-4.0, 0.1, 10.0), (-1.0, 1.0, 2.0), (2.0, 0.5, 3.0), (-3.0, 0.01, 100.0)]
    for e, r_min, r_max in pl:
        yield 4, (e,), r_min, r_max, lambda k, e=e, lo=r_min, hi=r_max: power_law(k, mp.mpf(e), lo, hi)


def main():
    rows = 0
    with open(OUT, "w") as f:
        f.write("# family p0 p1 p2 p3 r_min r_max k moment (written by make_distribution_reference.py)\n")
        for family, params, r_min, r_max, moment in cases():
            p = list(params) + [0.0] * (4 - len(params))
            for k in KS:
                value = moment(mp.mpf(k))
                if isinstance(value, mp.mpc):
                    assert abs(value.imag) <= mp.mpf(10) ** -40 * abs(value.real), (family, params, k, value)
                    value = value.real
                if value == mp.inf or not (mp.mpf(2) ** -1022 < value < mp.mpf(2) ** 1023):
                    continue
                f.write(" ".join([str(family)] + [float(x).hex() for x in p] + [float(r_min).hex(), float(r_max).hex(),
                                 float(k).hex(), float(value).hex()]) + "\n")
                rows += 1
    print(rows, "rows written to", os.path.relpath(OUT))


if __name__ == "__main__":
    main()
