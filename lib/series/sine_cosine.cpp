// Correctly rounded sin and cos (see sine_cosine.h for why the library has
// its own), by Ziv's strategy: a fast evaluation to about 2^-64 whose
// rounding is accepted only when its error bound cannot change it, and
// otherwise a double-double evaluation to about 2^-99.
//
// Both evaluate at the argument reduced to r = x - k pi/2, |r| <= pi/4, kept
// as a double-double pair. The fast one splits r = a + d at the nearest
// point a = i/64 of a table of sin a and cos a (double-double, made at
// compile time by the slow evaluation) and forms sin(a + d) = sin a cos d +
// cos a sin d with short series for |d| <= 1/128; the slow one sums the
// Taylor series of r to the 29th power in double-double arithmetic.
// Everything is additions and multiplications rounded one at a time
// (contraction is off for the library), so the bits are the same on every
// platform.
#include "series/sine_cosine.h"

#include <cmath>

namespace quenlite {

namespace {

// A value hi + lo with |lo| at most half an ulp of hi.
struct Pair {
    double hi;
    double lo;
};

// a + b exactly, for any a and b.
constexpr Pair two_sum(double a, double b)
{
    const double s = a + b;
    const double bb = s - a;
    return {s, (a - (s - bb)) + (b - bb)};
}

// a + b exactly, for |a| >= |b| or a = 0.
constexpr Pair quick_two_sum(double a, double b)
{
    const double s = a + b;
    return {s, b - (s - a)};
}

// a * b exactly, without a fused multiply-add: each operand is split into
// halves of 26 bits, whose products are exact (|a|, |b| below 2^995).
constexpr Pair two_product(double a, double b)
{
    const double ca = 134217729.0 * a;  // 2^27 + 1
    const double ah = ca - (ca - a);
    const double al = a - ah;
    const double cb = 134217729.0 * b;
    const double bh = cb - (cb - b);
    const double bl = b - bh;
    const double p = a * b;
    return {p, ((ah * bh - p) + ah * bl + al * bh) + al * bl};
}

constexpr Pair add(Pair a, Pair b)
{
    const Pair s = two_sum(a.hi, b.hi);
    const Pair t = two_sum(a.lo, b.lo);
    const Pair r = quick_two_sum(s.hi, s.lo + t.hi);
    return quick_two_sum(r.hi, r.lo + t.lo);
}

constexpr Pair multiply(Pair a, Pair b)
{
    const Pair p = two_product(a.hi, b.hi);
    return quick_two_sum(p.hi, p.lo + (a.hi * b.lo + a.lo * b.hi));
}

// a / n for a small positive integer n, to about 2^-104 relative.
constexpr Pair divide(Pair a, double n)
{
    const double q = a.hi / n;
    const Pair p = two_product(q, n);
    return quick_two_sum(q, (((a.hi - p.hi) - p.lo) + a.lo) / n);
}

// Taylor coefficients in z = r^2: sin r = r (s_0 + s_1 z + ...) and
// cos r = c_0 + c_1 z + ..., s_k = (-1)^k/(2k+1)! and c_k = (-1)^k/(2k)!,
// each formed by exact-rational steps of divide, within 2^-99 relative. At
// |r| = pi/4 the first terms left out, r^31/31! and r^30/30!, are below
// 2^-117 of the value.
constexpr int kTerms = 15;

struct Taylor {
    Pair sine[kTerms];
    Pair cosine[kTerms];
};

constexpr Taylor taylor_coefficients()
{
    Taylor c{};
    Pair f{1.0, 0.0};  // (-1)^floor(n/2) / n!
    for (int n = 0; n < 2 * kTerms; ++n) {
        if (n > 0) {
            f = divide(f, n);
            if (n % 2 == 0) {
                f = {-f.hi, -f.lo};
            }
        }
        if (n % 2 == 0) {
            c.cosine[n / 2] = f;
        } else {
            c.sine[n / 2] = f;
        }
    }
    return c;
}

constexpr Taylor kTaylor = taylor_coefficients();

constexpr Pair horner(const Pair* c, Pair z)
{
    Pair s = c[kTerms - 1];
    for (int i = kTerms - 2; i >= 0; --i) {
        s = add(multiply(s, z), c[i]);
    }
    return s;
}

constexpr Pair slow_sine(Pair r) { return multiply(r, horner(kTaylor.sine, multiply(r, r))); }

constexpr Pair slow_cosine(Pair r) { return horner(kTaylor.cosine, multiply(r, r)); }

// sin and cos of the points i/64, i = 0 ... 51 (pi/4 is 50.3/64).
constexpr int kPoints = 52;

struct PointTable {
    Pair sin[kPoints];
    Pair cos[kPoints];
};

constexpr PointTable point_table()
{
    PointTable t{};
    for (int i = 0; i < kPoints; ++i) {
        const Pair a{i / 64.0, 0.0};
        t.sin[i] = slow_sine(a);
        t.cos[i] = slow_cosine(a);
    }
    return t;
}

constexpr PointTable kPointTable = point_table();

// pi/2 in four parts: three of 33 significant bits, so that k times each
// is exact for k below 2^20, and the rest rounded to double; together
// within 2^-160 of pi/2 (from Machin's formula in exact rationals).
constexpr double kPio2Part1 = 0x1.921fb54400000p+0;    // 1.5707963267341256
constexpr double kPio2Part2 = 0x1.0b4611a600000p-34;   // 6.077100506303966e-11
constexpr double kPio2Part3 = 0x1.3198a2e000000p-69;   // 2.0222662487111665e-21
constexpr double kPio2Part4 = 0x1.b839a252049c1p-104;  // 8.4784276603689e-32
constexpr double kTwoOverPi = 0x1.45f306dc9c883p-1;    // 0.63661977236758138

// |x| - k pi/2 as a pair, k the integer nearest |x| 2/pi, for |x| < 2^20.
// |x| - k p1 is exact (the two are within a factor 2 of each other when
// k > 0), and so are k p2 and k p3; the error is k times the parts'
// 2^-160, below 2^-139, against |r| above 2^-62 for every double below 2^20.
struct Reduced {
    Pair r;
    int quadrant;  // k mod 4
};

Reduced reduce(double ax)
{
    // The nearest integer by the 1.5 * 2^52 shift (ties to even; either
    // neighbour of a tie keeps |r| within pi/4 + 2^-40), without a call.
    const double k = (ax * kTwoOverPi + 0x1.8p52) - 0x1.8p52;
    if (k == 0.0) {
        return {{ax, 0.0}, 0};
    }
    Pair r = two_sum(ax - k * kPio2Part1, -(k * kPio2Part2));
    r = add(r, Pair{-(k * kPio2Part3), 0.0});
    const Pair p4 = two_product(k, kPio2Part4);
    r = add(r, Pair{-p4.hi, -p4.lo});
    return {r, static_cast<int>(static_cast<long>(k) & 3)};
}

// The fast evaluation's error, relative to the value: below 2^-64 by the
// bound of its terms (the largest, cos a (cos d - 1) up to 2^-15, carries
// 2^-50 of relative error from its series and product, and the sums of
// the small terms add seven roundings of at most 2^-68 each), allowed four
// times over.
constexpr double kFastError = 0x1p-62;

// sin r and cos r for 0 <= r.hi <= pi/4 + 2^-40, each accepted only where
// the error bound cannot move its rounding; false for one that needs the
// slow evaluation.
struct FastResult {
    double sin;
    double cos;
    bool sin_ok;
    bool cos_ok;
};

FastResult fast_sine_cosine(Pair r)
{
    const int i = static_cast<int>(r.hi * 64.0 + 0.5);
    const Pair d = quick_two_sum(r.hi - i / 64.0, r.lo);  // r.hi - a is exact
    const Pair sa = kPointTable.sin[i];
    const Pair ca = kPointTable.cos[i];
    // sin d = d + d p and cos d = 1 + q, |d| <= 2^-7: the first terms left
    // out, d^11/11! and d^10/10!, are below 2^-92.
    const double z = d.hi * d.hi;
    const double p = z * (-1.0 / 6.0 + z * (1.0 / 120.0 + z * (-1.0 / 5040.0 + z * (1.0 / 362880.0))));
    const double q = z * (-0.5 + z * (1.0 / 24.0 + z * (-1.0 / 720.0 + z * (1.0 / 40320.0))));
    const double dp = d.hi * p;

    // sin(a + d) = sin a + cos a d + [sin a q + cos a d p], the leading sum
    // exact.
    const Pair cd = two_product(ca.hi, d.hi);
    const Pair s0 = two_sum(sa.hi, cd.hi);
    const double s_small =
        s0.lo + (cd.lo + (sa.lo + ((ca.hi * d.lo + ca.lo * d.hi) + (sa.hi * q + ca.hi * dp))));
    // cos(a + d) = cos a - sin a d + [cos a q - sin a d p].
    const Pair sd = two_product(sa.hi, d.hi);
    const Pair c0 = two_sum(ca.hi, -sd.hi);
    const double c_small =
        c0.lo + (-sd.lo + (ca.lo + ((-(sa.hi * d.lo) - sa.lo * d.hi) + (ca.hi * q - sa.hi * dp))));

    FastResult f;
    const double es = std::fabs(s0.hi) * kFastError;
    f.sin = s0.hi + s_small;
    f.sin_ok = s0.hi + (s_small - es) == s0.hi + (s_small + es);
    const double ec = std::fabs(c0.hi) * kFastError;
    f.cos = c0.hi + c_small;
    f.cos_ok = c0.hi + (c_small - ec) == c0.hi + (c_small + ec);
    return f;
}

// sin r and cos r for |r| <= pi/4 + 2^-40.
SineCosine reduced_sine_cosine(Pair r)
{
    const bool negative = r.hi < 0.0;
    const Pair ar = negative ? Pair{-r.hi, -r.lo} : r;
    FastResult f = fast_sine_cosine(ar);
    if (!f.sin_ok) {
        f.sin = slow_sine(ar).hi;
    }
    if (!f.cos_ok) {
        f.cos = slow_cosine(ar).hi;
    }
    return {negative ? -f.sin : f.sin, f.cos};
}

}  // namespace

SineCosine sine_cosine(double x)
{
    if (!(std::fabs(x) < 0x1p20)) {
        return {std::sin(x), std::cos(x)};
    }
    if (x == 0.0) {
        return {x, 1.0};  // sin keeps the sign of zero
    }
    const Reduced red = reduce(std::fabs(x));
    const SineCosine sc = reduced_sine_cosine(red.r);
    // sin x and cos x for x = r + k pi/2, k = 0 ... 3 mod 4.
    double s = sc.sin;
    double c = sc.cos;
    switch (red.quadrant) {
    case 1:
        s = sc.cos;
        c = -sc.sin;
        break;
    case 2:
        s = -sc.sin;
        c = -sc.cos;
        break;
    case 3:
        s = -sc.cos;
        c = sc.sin;
        break;
    default:
        break;
    }
    return {x < 0.0 ? -s : s, c};
}

double cosine(double x) { return sine_cosine(x).cos; }

}  // namespace quenlite
