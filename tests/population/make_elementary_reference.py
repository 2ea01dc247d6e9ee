"""Writes tests/population/elementary_reference.txt: arguments of the
population engine's special functions, all exactly representable doubles,
with their values computed by mpmath at 50 digits.

Each line is
    function  argument [second argument]  head  rest  condition
with the arguments and the value's head (the value rounded to double) and
rest (the remainder, rounded) as hex floats, so that the test measures the
error against the value itself rather than its rounding. condition is the
relative condition number of the incomplete gamma functions in x,
x^s e^-x / (Gamma(s) F) (0 for the other functions); their error budget
grows with it, since the prefactor's exponent is formed from rounded
logarithms of its size. Run by hand, once:
    /usr/bin/python3 tests/population/make_elementary_reference.py
"""
import os
import random

import mpmath as mp

mp.mp.dps = 50
OUT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "elementary_reference.txt")


def d(v):
    """The double nearest v, as an exact mpf."""
    return mp.mpf(float(v))


def head_rest(v):
    if mp.isinf(v):
        return float(v), 0.0
    head = float(v)
    return head, float(v - mp.mpf(head))


def log_uniform(rng, lo, hi):
    return d(mp.e ** (mp.log(lo) + (mp.log(hi) - mp.log(lo)) * rng.random()))


def incomplete_gamma(s, x):
    """P(s, x) and Q(s, x) at 60 digits: P by its series for x < max(s, 1),
    Q by its continued fraction otherwise, each there at most about 0.6 or
    (for x < 1) far from 0, and the other as 1 less it."""
    with mp.workdps(60):
        tol = mp.mpf(10) ** -58
        front = mp.exp(s * mp.log(x) - x - mp.loggamma(s + 1))
        if x < max(s, 1):
            term = total = mp.mpf(1)
            n = 1
            while term > tol * total:
                term *= x / (s + n)
                total += term
                n += 1
            p = front * total
            return +p, 1 - p
        tiny = mp.mpf(10) ** -300
        b = x + 1 - s
        c = 1 / tiny
        dd = 1 / b
        h = dd
        n = 1
        while True:
            a = -n * (n - s)
            b += 2
            dd = a * dd + b
            dd = dd if abs(dd) > tiny else tiny
            c = b + a / c
            c = c if abs(c) > tiny else tiny
            dd = 1 / dd
            delta = dd * c
            h *= delta
            n += 1
            if abs(delta - 1) < tol:
                break
        q = s * front * h
        return 1 - q, +q


def arguments(rng):
    rows = []

    def add(name, f, *args, condition=0.0):
        value = f(*args)
        head, rest = head_rest(value)
        rows.append((name, [float(a) for a in args], head, rest, condition))

    # exp: the whole range, the reduction's table steps, the subnormal results.
    xs = [d(0.5), d(1), d(-1), d(2) ** -30, -d(2) ** -30, d(2) ** -1074, d(709.78), d(-708.5), d(-740.25),
          d(-745.0), d(float.fromhex("0x1.62e42fefa39efp+9"))]
    xs += [d(rng.uniform(-745, 709.7)) for _ in range(120)]
    xs += [d(rng.uniform(-1, 1)) for _ in range(60)]
    xs += [d(k * mp.log(2) / 64) for k in range(-70, 70, 7)]
    for x in xs:
        add("exp", mp.exp, x)
    # expm1: near 0 in relative terms, then out to the saturation.
    xs = [d(2) ** -k for k in (1, 5, 9, 20, 40, 53, 55, 100, 1074)]
    xs += [-x for x in xs]
    xs += [d(rng.uniform(-0.05, 0.05)) for _ in range(60)]
    xs += [d(rng.uniform(-45, 700)) for _ in range(60)]
    xs += [d(rng.uniform(-1, 1)) for _ in range(40)]
    for x in xs:
        add("expm1", mp.expm1, x)
    # log: every binade, the subnormals, next to 1.
    xs = [d(2) ** -1074, d(2) ** -1060 * 3, d(2) ** -1023, d(1e-300), d(1e300), d(2) ** 1023 * d(1.75)]
    xs += [1 + d(2) ** -52 * k for k in (1, 2, 3, 1000)] + [1 - d(2) ** -53 * k for k in (1, 2, 3, 1000)]
    xs += [log_uniform(rng, 1e-307, 1e307) for _ in range(120)]
    xs += [d(rng.uniform(0.6, 1.5)) for _ in range(80)]
    for x in xs:
        add("log", mp.log, x)
    # log1p: near 0, near -1, both switches of its reduction.
    xs = [d(2) ** -k for k in (2, 10, 30, 53, 60, 1074)]
    xs += [-x for x in xs]
    xs += [d(-1) + d(2) ** -53, d(-0.75), d(-0.29296875), d(0.4140625), d(0.5), d(1), d(3), d(1e300)]
    xs += [d(rng.uniform(-0.999, 2)) for _ in range(80)]
    xs += [log_uniform(rng, 1e-10, 1e10) for _ in range(40)]
    for x in xs:
        add("log1p", mp.log1p, x)
    # pow: exponents up to the overflow, bases next to 1.
    for _ in range(120):
        x = log_uniform(rng, 1e-300, 1e300)
        lim = 700 / abs(mp.log(x))
        y = d(rng.uniform(-lim, lim))
        add("pow", mp.power, x, y)
    for x, y in ((d(2), d(0.5)), (d(10), d(-3)), (1 + d(2) ** -40, d(2) ** 49), (d(0.5), d(1074)),
                 (d(0.5), d(1070.5)), (d(7), d(1) / 3), (d(1e-5), d(8)), (d(3.5), d(-2.25))):
        add("pow", mp.power, x, y)
    # sin and cos: within pi/4, a few turns, out to 1e6.
    xs = [d(2) ** -30, d(0.5), d(0.785), d(1), d(2), d(3), d(-2.5), d(100), d(1e5), d(999999.5), d(-1e6)]
    xs += [d(rng.uniform(-7, 7)) for _ in range(80)] + [d(rng.uniform(-1e6, 1e6)) for _ in range(40)]
    for x in xs:
        add("sin", mp.sin, x)
        add("cos", mp.cos, x)
    # cos of degrees: the grid's angles, dyadic fractions, near 0, 90, 180.
    ds = [d(k) for k in range(0, 181, 5)] + [d(2) ** -20, d(89.75), d(90.25), d(179.96875), d(0.001953125)]
    ds += [d(rng.uniform(0, 180)) for _ in range(60)]
    for a in ds:
        add("cos_degrees", lambda a: mp.cospi(a / 180), a)
    # erfc: both tails, the pieces' joints, the subnormal results.
    xs = [d(v) for v in (-6, -2, -0.5, -0.25, 0, 2.0 ** -40, 0.25, 0.5, 1, 1.5, 2, 3, 5, 10, 20, 26, 26.5, 27, 27.25)]
    xs += [d(rng.uniform(-6, 27.2)) for _ in range(120)]
    xs += [d(rng.uniform(-1, 1)) for _ in range(30)]
    for x in xs:
        add("erfc", mp.erfc, x)
    # erf near 0 and out to its saturation; ln erfc far beyond erfc's underflow.
    xs = [d(2) ** -1074, d(2) ** -40, d(-0.25), d(0.49), d(0.5), d(1), d(-3), d(6)]
    xs += [d(rng.uniform(-6, 6)) for _ in range(60)]
    for x in xs:
        add("erf", mp.erf, x)
    xs = [d(v) for v in (-5, -1, 0, 0.5, 2.5, 3, 10, 27, 30, 100, 1e4, 1e10, 1e150)]
    xs += [d(rng.uniform(-5, 40)) for _ in range(60)] + [log_uniform(rng, 40, 1e100) for _ in range(30)]
    for x in xs:
        add("log_erfc", lambda x: mp.log(mp.erfc(x)), x)
    # lgamma(s + d) - lgamma(s): small steps from large shapes, and across 8.
    pairs = [(d(1e6 + 1), d(1)), (d(1e6 + 1), d(8)), (d(1e6 + 1), d(-0.5)), (d(0.004008), d(3)), (d(9), d(-2)),
             (d(5), d(4)), (d(100), d(0.25)), (d(1e8), d(2.5)), (d(2.5e-7), d(1)), (d(30), d(-29.5))]
    pairs += [(log_uniform(rng, 1e-6, 1e8), d(rng.uniform(-2, 8))) for _ in range(60)]
    for s_, dd in pairs:
        if s_ + dd > 0:
            add("lgamma_difference", lambda a, b: mp.loggamma(a + b) - mp.loggamma(a), s_, dd)
    # lgamma: near 0, near its zeros 1 and 2, every reduction, out to 1e300.
    xs = [d(2) ** -1074, d(1e-300), d(2) ** -61, d(1e-8), d(0.25), d(0.5), d(1), d(2),
          1 + d(2) ** -52, 1 - d(2) ** -53, 2 + d(2) ** -51, 2 - d(2) ** -52, 1 + d(2) ** -30, 2 - d(2) ** -30,
          d(2.5), d(3), d(7.999), d(8), d(10), d(1e10), d(1e300)]
    xs += [d(rng.uniform(0, 10)) for _ in range(100)] + [log_uniform(rng, 1e-300, 1e300) for _ in range(40)]
    xs += [d(rng.uniform(0.9, 1.1)) for _ in range(20)] + [d(rng.uniform(1.9, 2.1)) for _ in range(20)]
    for x in xs:
        add("lgamma", mp.loggamma, x)
    # P and Q: shapes from 1e-8 to 1e7, arguments from 0 to 1e300.
    cases = [(d(1e-8), d(0.5)), (d(1e-6), d(1e-3)), (d(1e-6), d(2)), (d(0.5), d(0.25)), (d(1), d(1)),
             (d(3), d(3)), (d(10), d(9.5)), (d(1e3), d(1000)), (d(1e6), d(1e6)), (d(1e7), d(1e7)),
             (d(1e7), d(1e7 + 3e3)), (d(1e7), d(1e7 - 3e3)), (d(2), d(700)), (d(1e-3), d(1e300)), (d(5), d(1e-300)),
             (d(0.001), d(1e-300)), (d(1e6), d(9.9e5)), (d(1e6), d(1.01e6)), (d(2.5), d(1.5)), (d(8), d(8.5))]
    for _ in range(100):
        s = log_uniform(rng, 1e-8, 1e7)
        x = d(s * mp.e ** rng.uniform(-1, 1) * (1 + rng.uniform(-1, 1) / mp.sqrt(1 + s)))
        cases.append((s, x))
    for _ in range(40):
        cases.append((log_uniform(rng, 1e-8, 1e3), log_uniform(rng, 1e-10, 800)))
    for s, x in cases:
        x = d(x)
        p, q = incomplete_gamma(s, x)
        if s < 1000 and x < 1e6:
            check = mp.gammainc(s, 0, x, regularized=True)
            assert abs(check - p) <= mp.mpf(10) ** -40 * abs(p), (s, x)
        density = mp.exp(s * mp.log(x) - x - mp.loggamma(s))
        for name, v in (("gamma_p", p), ("gamma_q", q)):
            condition = float(density / v) if v > mp.mpf(10) ** -320 else 0.0
            head, rest = head_rest(v)
            rows.append((name, [float(s), float(x)], head, rest, condition))
    return rows


def main():
    rng = random.Random(20240613)
    rows = arguments(rng)
    with open(OUT, "w") as f:
        f.write("# function arguments... head rest condition (written by make_elementary_reference.py)\n")
        for name, args, head, rest, condition in rows:
            f.write(" ".join([name] + [a.hex() for a in args] + [head.hex(), rest.hex(), f"{condition:.3e}"]) + "\n")
    print(len(rows), "rows written to", os.path.relpath(OUT))


if __name__ == "__main__":
    main()
