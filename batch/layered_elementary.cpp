// exp and expm1 by reduction to r = x - k ln2, |r| <= ln2/2, and the Taylor
// series of e^r - 1 to r^13 (the first term left out, r^14/14!, is below
// 2^-57 of the value at |r| = ln2/2); the cube root by Newton's iteration
// for a^(-1/3), which needs no division, from an exponent-and-fraction
// estimate. Contraction is off, so every operation is rounded on its own
// and the bits are those of IEEE double arithmetic, on any platform.
#include "layered_elementary.h"

#include <cstdint>
#include <cstring>
#include <limits>

namespace quenlite {
namespace batch {

namespace {

constexpr double kInvLn2 = 0x1.71547652b82fep+0;  // 1.4426950408889634
// ln 2 in two parts, the first with its last 21 bits zero, so that k times
// it is exact for |k| < 2^11; together within 2^-90 of ln 2.
constexpr double kLn2Hi = 0x1.62e42fee00000p-1;   // 0.6931471803691238
constexpr double kLn2Lo = 0x1.a39ef35793c76p-33;  // 1.9082149292705877e-10
// Where e^x passes the largest double, and where it falls below half the
// smallest subnormal.
constexpr double kOverflow = 0x1.62e42fefa39efp+9;  // 709.782712893384
constexpr double kUnderflow = -745.1332191019412;

// 1/n! for n = 2 ... 13.
constexpr double kInverseFactorial[] = {
    0x1.0000000000000p-1,  0x1.5555555555555p-3,  0x1.5555555555555p-5,  0x1.1111111111111p-7,
    0x1.6c16c16c16c17p-10, 0x1.a01a01a01a01ap-13, 0x1.a01a01a01a01ap-16, 0x1.71de3a556c734p-19,
    0x1.27e4fb7789f5cp-22, 0x1.ae64567f544e4p-26, 0x1.1eed8eff8d898p-29, 0x1.6124613a86d09p-33,
};

// e^r - 1 for |r| <= ln2/2 + 2^-40: r + r^2 (1/2 + r (1/6 + ...)), the
// leading r exact, the rest within an ulp of itself (below 0.2 of r).
double taylor_expm1(double r)
{
    double s = kInverseFactorial[11];
    for (int i = 10; i >= 0; --i) {
        s = kInverseFactorial[i] + r * s;
    }
    return r + (r * r) * s;
}

// 2^k for -1022 <= k <= 1023, from its bits.
double power_of_two(int k)
{
    const std::uint64_t bits = static_cast<std::uint64_t>(k + 1023) << 52;
    double v;
    std::memcpy(&v, &bits, sizeof v);
    return v;
}

struct Reduced {
    double r;
    int k;
};

// x = k ln2 + r for |x| <= kOverflow: k the integer nearest x/ln2 (by the
// 1.5 * 2^52 shift), x - k ln2_hi exact, the rounding of k ln2_lo the only
// error, below 2^-60 of ln2/2.
Reduced reduce(double x)
{
    const double k = (x * kInvLn2 + 0x1.8p52) - 0x1.8p52;
    return {(x - k * kLn2Hi) - k * kLn2Lo, static_cast<int>(k)};
}

}  // namespace

double exponential(double x)
{
    if (!(x <= kOverflow)) {
        return x != x ? x : std::numeric_limits<double>::infinity();
    }
    if (x < kUnderflow) {
        return 0.0;
    }
    const Reduced red = reduce(x);
    const double er = 1.0 + taylor_expm1(red.r);
    if (red.k >= -1022) {
        // k = 1024 only at the top of the range: 2^1023 * 2 * e^r.
        return red.k > 1023 ? (er * 2.0) * power_of_two(1023) : er * power_of_two(red.k);
    }
    // A subnormal result, rounded once: the first scaling is exact.
    return (er * power_of_two(red.k + 600)) * power_of_two(-600);
}

double exponential_minus_one(double x)
{
    constexpr double kHalfLn2 = 0x1.62e42fefa39efp-2;  // 0.34657359027997264
    if (x > -kHalfLn2 && x < kHalfLn2) {
        return taylor_expm1(x);
    }
    if (!(x <= kOverflow)) {
        return x != x ? x : std::numeric_limits<double>::infinity();
    }
    if (x < -38.0) {
        return -1.0;  // e^x below 2^-54: -1 + e^x rounds to -1
    }
    // e^x - 1 = 2^k p + (2^k - 1), p = e^r - 1; 2^k - 1 is exact for
    // |k| <= 53, and the two terms have one sign or the sum is above a
    // third of the larger, so the sum's rounding and p's error stay within
    // 2 ulp.
    const Reduced red = reduce(x);
    const double p = taylor_expm1(red.r);
    if (red.k > 1023) {
        return (p + 1.0) * 2.0 * power_of_two(1023);
    }
    const double scale = power_of_two(red.k);
    return scale * p + (scale - 1.0);
}

double cube_root(double a)
{
    // a^(-1/3) from the bits: a third of the exponent, negated, and of the
    // fraction as a linear estimate, within 6% for every normal a.
    std::uint64_t bits;
    std::memcpy(&bits, &a, sizeof bits);
    const std::uint64_t guess = 0x553ef0ff289dd796ull - bits / 3;
    double y;
    std::memcpy(&y, &guess, sizeof y);
    // y <- y (4 - a y^3) / 3, whose relative error e goes to about 2 e^2:
    // 0.06, 0.007, 1e-4, 2e-8, below 2^-52 after four steps.
    for (int i = 0; i < 4; ++i) {
        y = y * (4.0 - a * (y * y * y)) * (1.0 / 3.0);
    }
    return a * (y * y);
}

}  // namespace batch
}  // namespace quenlite
