#include "series/term_counts.h"

#include "series/term_count_powers.h"

#include <cmath>
#include <cstdint>
#include <cstring>

namespace quenlite {

TermCounts term_counts(float x, CSingle y)
{
    const double xd = x;
    TermCounts tc{};
    // The exponent is the decimal 0.3333, not 1/3: the term count of the
    // series is defined with it.
    tc.xstop = static_cast<float>(4.0 * std::pow(xd, 0.3333) + xd + 2.0);
    tc.nstop = std::trunc(double{tc.xstop});
    tc.ymod = Cabs(y);
    // xstop counts as the larger only when strictly greater than ymod.
    const float larger = (tc.xstop > tc.ymod) ? tc.xstop : tc.ymod;
    tc.nmx = std::trunc(double{larger} + 15.0);
    // The downward recurrence for D_n(y) starts from D = 0, which is wrong
    // at the starting order; that error shrinks by a factor of order n/|y|
    // per step only once n is past |y|. Between, across a transition region
    // whose width grows as |y|^(1/3), it barely shrinks at all, so a start
    // a fixed 15 orders above |y| leaves large high-index spheres with
    // plainly wrong D_n. Six transition widths past |y| bring the start's
    // own error below 1e-15 over the whole accepted domain, far under
    // float rounding. For small |y| the start moves up by a few orders at
    // most, and D_1 ... D_nstop keep every bit: the start's error has died
    // out in float long before them.
    const double ymod_d = tc.ymod;
    tc.nstart = std::fmax(tc.nmx, std::trunc(ymod_d + 6.0 * std::pow(ymod_d, 1.0 / 3.0) + 16.0));
    return tc;
}

namespace {

constexpr int kCentres = 64;

constexpr double centre_of(int j) { return 1.0 + (2 * j + 1) / 128.0; }

// 2^-23 / c for each centre c, rounded once: the fraction bits below the
// centre's index, less half their range, times it give t below.
struct ScaledReciprocals {
    double of_centre[kCentres];
};

constexpr ScaledReciprocals scaled_reciprocals()
{
    ScaledReciprocals r{};
    for (int j = 0; j < kCentres; ++j) {
        r.of_centre[j] = 0x1p-23 / centre_of(j);
    }
    return r;
}

constexpr ScaledReciprocals kScaledReciprocals = scaled_reciprocals();

// C(a, 1) ... C(a, 6), by C(a, n) = C(a, n-1) (a - n + 1)/n.
struct BinomialSeries {
    double coefficient[6];
};

constexpr BinomialSeries binomial_series(double a)
{
    BinomialSeries b{};
    double c = 1.0;
    for (int n = 1; n <= 6; ++n) {
        c = c * (a - (n - 1)) / n;
        b.coefficient[n - 1] = c;
    }
    return b;
}

constexpr BinomialSeries kSeries0_3333 = binomial_series(0.3333);
constexpr BinomialSeries kSeriesThird = binomial_series(1.0 / 3.0);

// v^a for a positive normal float v, as a double within a relative 2^-49
// of the true power.
//
// v = 2^k * mf with mf in [1, 2), k = 16 q + r; the top six fraction bits j
// of mf pick the centre c = 1 + (2j + 1)/128 of their interval, so
// mf = c (1 + t) with |t| <= 2^-7, and
//     v^a = (2^(16 q))^a * (2^r)^a * c^a * (1 + t)^a.
// The three tabulated powers are correctly rounded, 2^-53 relative each.
// (1 + t)^a is its binomial series cut after t^6: the binomial coefficients
// of an a in (0, 1) shrink in magnitude with the order, and C(a, 7) < 0.02,
// so the rest is below 0.02 * 2^-49 / (1 - 2^-7) < 4e-17. mf - c is exact
// (an integer times 2^-23); t takes it times the rounded 2^-23/c, two
// roundings, and a relative error of 2^-52 in t moves the series by under
// 2^-60. The polynomial's own rounding is 2^-53 for its final 1 + s and
// below 2^-59 under it (|s| < 2^-8). With the three products, the total
// stays below 3 * 2^-53 + 4e-17 + 2^-60 + 2^-53 + 2^-59 + 3 * 2^-53
// < 8.3e-16 < 2^-50.
double power(const PowerTableData& table, const BinomialSeries& series, float v)
{
    std::uint32_t bits;
    std::memcpy(&bits, &v, sizeof bits);
    const int biased = int(bits >> 23) + 1;  // k + 128, in [2, 255]
    const int j = int(bits >> 17) & (kCentres - 1);
    const int offset = int(bits & 0x1ffffu) - 0x10000;  // (mf - c) * 2^23
    const double t = double(offset) * kScaledReciprocals.of_centre[j];
    const double* c = series.coefficient;
    const double t2 = t * t;
    const double t4 = t2 * t2;
    const double low = c[0] + c[1] * t;
    const double middle = c[2] + c[3] * t;
    const double high = c[4] + c[5] * t;
    const double sum = 1.0 + t * (low + t2 * middle + t4 * high);
    const double scale = (table.of_sixteens[biased >> 4] * table.of_two[biased & 15]) * table.of_centre[j];
    return scale * sum;
}

bool positive_normal(float v) { return std::isnormal(v) && v > 0.0f; }

// The C library's pow is within 1 ulp, 2^-52 relative, of the true power,
// and the table form within 2^-50, so the library's result lies within
// 2^-50 + 2^-52 + 2^-102 of the approximation; the bounds below allow 2^-44,
// which covers that and the rounding of the two products that form them
// many times over (the library computes in rounding to nearest, whatever
// the host has set).
constexpr double kPowerBelow = 1.0 - 0x1p-44;
constexpr double kPowerAbove = 1.0 + 0x1p-44;

}  // namespace

// Each count is a chain of rounded additions, multiplications by positive
// constants, a conversion to float and truncations, every one of them
// non-decreasing in the power p. Evaluated at the two ends of an interval
// holding the C library's pow, the chain brackets the value it would give
// with that pow; where both ends agree, that value is the count's. Only
// where they differ, where a change of 2^-44 relative in the power moves a
// count across a rounding boundary, is the C library called: for xstop at
// 82 of the 2^31 positive normal floats, for nstart at the exact cubes.
TermCounts term_counts_fast(float x, CSingle y)
{
    const double xd = x;
    TermCounts tc{};
    const auto xstop_with = [xd](double p) { return static_cast<float>(4.0 * p + xd + 2.0); };
    if (positive_normal(x)) {
        const double p = power(kPowers0_3333, kSeries0_3333, x);
        const float below = xstop_with(p * kPowerBelow);
        tc.xstop = below == xstop_with(p * kPowerAbove) ? below : xstop_with(std::pow(xd, 0.3333));
    } else {
        tc.xstop = xstop_with(std::pow(xd, 0.3333));
    }
    tc.nstop = std::trunc(double{tc.xstop});
    tc.ymod = Cabs(y);
    const float larger = (tc.xstop > tc.ymod) ? tc.xstop : tc.ymod;
    tc.nmx = std::trunc(double{larger} + 15.0);
    const double ymod_d = tc.ymod;
    const auto nstart_with = [ymod_d](double p) { return std::trunc(ymod_d + 6.0 * p + 16.0); };
    if (positive_normal(tc.ymod)) {
        const double p = power(kPowersThird, kSeriesThird, tc.ymod);
        double start = nstart_with(p * kPowerBelow);
        if (start != nstart_with(p * kPowerAbove)) {
            start = nstart_with(std::pow(ymod_d, 1.0 / 3.0));
        }
        // Both finite here, where the comparison is fmax without its call.
        tc.nstart = start > tc.nmx ? start : tc.nmx;
    } else {
        tc.nstart = std::fmax(tc.nmx, nstart_with(std::pow(ymod_d, 1.0 / 3.0)));
    }
    return tc;
}

}  // namespace quenlite
