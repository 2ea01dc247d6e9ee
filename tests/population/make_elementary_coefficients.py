"""Derives the polynomial coefficients and tables of population/elementary.cpp.

Each approximation is a Chebyshev interpolant computed at 40 digits
(mpmath.chebyfit), converted to the monomial basis in a variable centred on
its interval, and rounded once to double. The error printed beside it is
measured, not estimated: the rounded polynomial is evaluated exactly at
4001 points of the interval and compared with the function at 40 digits.
The tables (2^(j/64) and the reciprocals and logarithms of the log table's
centres) are written to population/elementary_tables.h. Run by hand, once:
    /usr/bin/python3 tests/population/make_elementary_coefficients.py
"""
import os
import sys

import mpmath as mp

mp.mp.dps = 40
HERE = os.path.dirname(os.path.abspath(__file__))
TABLES = os.path.join(HERE, "..", "..", "population", "elementary_tables.h")


def rounded(v):
    return mp.mpf(float(v))


def hexf(v):
    return float(v).hex()


def fit(name, f, a, b, count, centre=0, relative_to=None, points=4001):
    """Fits f(v) for v in [a, b] (v the centred variable), count coefficients."""
    coefficients = mp.chebyfit(f, [a, b], count)
    coefficients = [rounded(c) for c in reversed(coefficients)]  # lowest degree first
    worst = mp.mpf(0)
    for i in range(points):
        v = a + (b - a) * mp.mpf(i) / (points - 1)
        p = mp.mpf(0)
        for c in reversed(coefficients):
            p = p * v + c
        exact = f(v)
        scale = abs(exact) if relative_to is None else relative_to(v)
        if scale:
            worst = max(worst, abs(p - exact) / scale)
    print(f"// {name}: {count} coefficients on [{mp.nstr(a, 8)}, {mp.nstr(b, 8)}], "
          f"measured relative error {mp.nstr(worst, 3)} (2^{mp.nstr(mp.log(worst, 2), 4) if worst else '-inf'})")
    for c in coefficients:
        print(f"    {hexf(c)},  // {mp.nstr(c, 17)}")
    return coefficients


def split(value, bits):
    """value rounded to a double of at most `bits` significant bits."""
    if value == 0:
        return mp.mpf(0)
    e = mp.floor(mp.log(abs(value), 2))
    q = mp.mpf(2) ** (e - bits + 1)
    return mp.nint(value / q) * q


def limb(name, value, bits):
    hi = split(value, bits)
    rest = value - hi
    print(f"// {name} = {mp.nstr(value, 30)}: {bits}-bit head, then the rest")
    print(f"    {hexf(hi)},  // {mp.nstr(hi, 20)}")
    print(f"    {hexf(rest)},  // {mp.nstr(rest, 20)}")
    return hi, rest


def main():
    ln2 = mp.log(2)
    # exp and expm1: e^r - 1 = r + r^2 g(r) on |r| <= ln2/128, the error measured
    # against e^r - 1 (expm1 returns it near 0).
    h = ln2 / 128
    fit("exp g(r) = (e^r - 1 - r)/r^2", lambda r: (mp.exp(r) - 1 - r) / r**2 if r else mp.mpf(1) / 2,
        -h, h, 5, relative_to=lambda r: 1 / abs(r) if r else mp.inf)
    limb("ln2/64", ln2 / 64, 36)
    print(f"// 64/ln2 = {hexf(64 / ln2)}")
    # log: 2 atanh(u) = 2u + u z R1(z), z = u^2, |u| <= 3 - 2 sqrt 2.
    zmax = (3 - 2 * mp.sqrt(2)) ** 2

    def r1(z):
        if z == 0:
            return mp.mpf(2) / 3
        u = mp.sqrt(z)
        return (2 * mp.atanh(u) - 2 * u) / (u * z)
    fit("log R1(z) = (2 atanh u - 2u)/(u^3), z = u^2", r1, 0, zmax, 8)
    limb("ln2", ln2, 32)
    # The two-part logarithm: log1p(r) = r - r^2/2 + r^3 P(r), |r| <= 2^-7.
    q = mp.mpf(2) ** -7
    fit("log1p P(r) = (log1p r - r + r^2/2)/r^3", lambda r: (mp.log1p(r) - r + r**2 / 2) / r**3 if r else mp.mpf(1) / 3,
        -q, q, 7)
    limb("ln2 (two-part logarithm)", ln2, 42)
    # The one-part logarithm's log1p(r) = r + r^2 Q(r), |r| <= 2^-7, its error
    # measured against log1p(r) itself (about r).
    fit("log Q(r) = (log1p r - r)/r^2", lambda r: (mp.log1p(r) - r) / r**2 if r else -mp.mpf(1) / 2, -q, q, 6,
        relative_to=lambda r: 1 / abs(r) if r else mp.inf)
    # sin r = r + r^3 S(z), cos r = 1 - z/2 + z^2 C(z), z = r^2 <= (pi/4)^2.
    zq = (mp.pi / 4) ** 2

    def s_of(z):
        if z == 0:
            return -mp.mpf(1) / 6
        r = mp.sqrt(z)
        return (mp.sin(r) - r) / (r * z)

    def c_of(z):
        if z == 0:
            return mp.mpf(1) / 24
        r = mp.sqrt(z)
        return (mp.cos(r) - 1 + z / 2) / (z * z)
    fit("sin S(z)", s_of, 0, zq, 7)
    fit("cos C(z)", c_of, 0, zq, 7)
    pio2 = mp.pi / 2
    p1 = split(pio2, 33)
    p2 = split(pio2 - p1, 33)
    p3 = rounded(pio2 - p1 - p2)
    print("// pi/2 in three parts (33, 33, 53 bits); remainder", mp.nstr(pio2 - p1 - p2 - p3, 3))
    for p in (p1, p2, p3):
        print(f"    {hexf(p)},  // {mp.nstr(p, 20)}")
    print(f"// 2/pi = {hexf(2 / mp.pi)}")
    limb("pi/180", mp.pi / 180, 53)
    # erfc: erf(x) = x E(x^2) for |x| < 1/2.
    fit("erf E(z), z = x^2", lambda z: mp.erf(mp.sqrt(z)) / mp.sqrt(z) if z else 2 / mp.sqrt(mp.pi), 0,
        mp.mpf(1) / 4, 9)
    # erfc(x) = e^{-x^2} F(x) on [1/2, 3], in x - centre.
    for a, b, n in ((0.5, 1.0, 17), (1.0, 1.5, 14), (1.5, 2.0, 14), (2.0, 3.0, 17)):
        c = mp.mpf(a + b) / 2
        fit(f"erfc F(x) = erfc(x) e^(x^2) on [{a}, {b}], in x - {c}",
            lambda v, c=c: mp.erfc(v + c) * mp.exp((v + c) ** 2), mp.mpf(a) - c, mp.mpf(b) - c, n)
    # erfc(x) = e^{-x^2} t H(t), t = 1/x, for x >= 3.
    for a, b, n in ((mp.mpf(1) / 6, mp.mpf(1) / 3, 15), (mp.mpf(0), mp.mpf(1) / 6, 17)):
        c = (a + b) / 2

        def hfun(v, c=c):
            t = v + c
            if t == 0:
                return 1 / mp.sqrt(mp.pi)
            x = 1 / t
            return mp.erfc(x) * mp.exp(x * x) * x
        fit(f"erfc H(t) = x erfc(x) e^(x^2), t = 1/x in [{mp.nstr(a, 6)}, {mp.nstr(b, 6)}], in t - {mp.nstr(c, 17)}",
            hfun, a - c, b - c, n)
    print(f"// centre 1/4 = {hexf(mp.mpf(1) / 4)}, 1/12 = {hexf(mp.mpf(1) / 12)}")
    # lgamma(2 + z) = z L2(z) for |z| <= 1/2.
    fit("lgamma L2(z) = lgamma(2 + z)/z", lambda z: mp.loggamma(2 + z) / z if z else 1 - mp.euler,
        -mp.mpf(1) / 2, mp.mpf(1) / 2, 21)

    def w_of(u):
        if u == 0:
            return mp.mpf(1) / 12
        x = 1 / mp.sqrt(u)
        return x * (mp.loggamma(x) - (x - mp.mpf(1) / 2) * mp.log(x) + x - mp.log(2 * mp.pi) / 2)
    fit("Stirling W(u) = x (lgamma x - (x - 1/2) ln x + x - ln(2 pi)/2), u = 1/x^2", w_of, 0,
        mp.mpf(1) / 9, 12)
    limb("ln(2 pi)/2", mp.log(2 * mp.pi) / 2, 53)
    write_tables()


def write_tables():
    out = []
    out.append("// Tables of population/elementary.cpp, written by")
    out.append("// tests/population/make_elementary_coefficients.py from 40-digit values.")
    out.append("#ifndef QUENLITE_POPULATION_ELEMENTARY_TABLES_H")
    out.append("#define QUENLITE_POPULATION_ELEMENTARY_TABLES_H")
    out.append("")
    out.append("namespace quenlite {")
    out.append("namespace population {")
    out.append("")
    out.append("// 2^(j/64), j = 0 ... 63, as a rounded head and the rest: {head, rest}.")
    out.append("constexpr double kExp2Table[64][2] = {")
    for j in range(64):
        v = mp.mpf(2) ** (mp.mpf(j) / 64)
        hi = rounded(v)
        out.append(f"    {{{hexf(hi)}, {hexf(v - hi)}}},  // {mp.nstr(v, 20)}")
    out.append("};")
    out.append("")
    out.append("// The two-part logarithm's subintervals of [0.6875, 1.375), 128 equal")
    out.append("// steps of the bit pattern (2^-8 wide below 1, 2^-7 above): the")
    out.append("// reciprocal c of the subinterval's centre rounded to a double (1 for the")
    out.append("// two beside 1), and -log(c) as a head and the rest: {c, head, rest}.")
    table_rows = []
    out.append("constexpr double kLogTable[128][3] = {")
    base = 0x3FE6000000000000
    for i in range(128):
        lo_bits = base + (i << 45)
        hi_bits = base + ((i + 1) << 45)
        import struct
        lo = struct.unpack("<d", struct.pack("<Q", lo_bits))[0]
        hi = struct.unpack("<d", struct.pack("<Q", hi_bits))[0]
        if lo == 1.0 or hi == 1.0:
            c = mp.mpf(1)
        else:
            c = rounded(2 / (mp.mpf(lo) + mp.mpf(hi)))
        logc = -mp.log(c)
        head = rounded(logc)
        out.append(f"    {{{hexf(c)}, {hexf(head)}, {hexf(logc - head)}}},  // [{lo:.10f}, {hi:.10f})")
        table_rows.append((lo, hi, c))
    out.append("};")
    out.append("")
    out.append("// The one-part logarithm's centres of the same subintervals: chi, a double")
    out.append("// inside the subinterval (so that z - chi is exact), and clo, the rest of")
    out.append("// 1/c beyond it (1/c = chi + clo to 2^-106), c the reciprocal above:")
    out.append("// r = ((z - chi) - clo) c is z c - 1 with one rounding. {chi, clo}.")
    out.append("constexpr double kLogCentre[128][2] = {")
    for lo, hi, c in table_rows:
        inverse = 1 / c
        chi = rounded(inverse)
        assert lo <= chi < hi or c == 1
        out.append(f"    {{{hexf(chi)}, {hexf(inverse - chi)}}},")
    out.append("};")
    out.append("")
    out.append("}  // namespace population")
    out.append("}  // namespace quenlite")
    out.append("")
    out.append("#endif")
    with open(TABLES, "w") as f:
        f.write("\n".join(out) + "\n")
    print("// tables written to", os.path.relpath(TABLES), file=sys.stderr)


if __name__ == "__main__":
    main()
