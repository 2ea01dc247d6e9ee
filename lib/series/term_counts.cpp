#include "series/term_counts.h"

#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstring>

#include <pthread.h>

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

// v^a for a positive normal float v, as a double within a relative 2^-49
// of the true power.
//
// v = 2^k * mf with mf in [1, 2); the top eight fraction bits j of mf pick
// the centre c = 1 + (2j + 1)/512 of their interval, so mf = c (1 + t) with
// |t| <= 2^-9, and
//     v^a = (2^k)^a * c^a * (1 + t)^a.
// The two powers of exactly representable doubles are tabulated with the C
// library's pow, within 1 ulp (2^-52 relative) each. (1 + t)^a is its
// binomial series cut after t^4: the binomial coefficients of an a in
// (0, 1) shrink in magnitude with the order, and C(a, 5) < 0.031, so the
// rest is below 0.031 * 2^-45 / (1 - 2^-9) < 8.7e-16. mf - c is exact (two
// multiples of 2^-23 less than 2^-9 apart); t takes it times the rounded
// 1/c, two roundings, and a relative error of 2^-52 in t moves the series by
// under 2^-62. The polynomial's own rounding is 2^-53 for its final 1 + s
// and negligible below it (|s| < 2^-10). With the two products, the total
// stays below 8.7e-16 + 2 * 2^-52 + 3 * 2^-53 + 2^-60 < 1.78e-15 = 2^-49.
class PowerTable {
public:
    void fill(double a)
    {
        // Binomial coefficients C(a, n) by C(a, n) = C(a, n-1) (a - n + 1)/n.
        double c = 1.0;
        for (int n = 1; n <= 4; ++n) {
            c = c * (a - (n - 1)) / n;
            coefficient_[n - 1] = c;
        }
        for (int k = kMinExponent; k <= kMaxExponent; ++k) {
            of_two_[k - kMinExponent] = std::pow(std::ldexp(1.0, k), a);
        }
        for (int j = 0; j < kCentres; ++j) {
            const double centre = centre_of(j);
            of_centre_[j] = std::pow(centre, a);
            reciprocal_[j] = 1.0 / centre;
        }
    }

    // v must be a positive normal float.
    double power(float v) const
    {
        std::uint32_t bits;
        std::memcpy(&bits, &v, sizeof bits);
        const int k = int(bits >> 23) - 127;
        const int j = int(bits >> 15) & (kCentres - 1);
        const std::uint32_t mantissa_bits = (bits & 0x7fffffu) | 0x3f800000u;
        float mf;
        std::memcpy(&mf, &mantissa_bits, sizeof mf);
        const double t = (double{mf} - centre_of(j)) * reciprocal_[j];
        const double t2 = t * t;
        const double low = coefficient_[0] + coefficient_[1] * t;
        const double high = coefficient_[2] + coefficient_[3] * t;
        const double series = 1.0 + t * (low + t2 * high);
        return (of_two_[k - kMinExponent] * of_centre_[j]) * series;
    }

private:
    static constexpr int kMinExponent = -126;
    static constexpr int kMaxExponent = 127;
    static constexpr int kCentres = 256;

    static double centre_of(int j) { return 1.0 + (2 * j + 1) / 512.0; }

    double coefficient_[4];
    double of_two_[kMaxExponent - kMinExponent + 1];
    double of_centre_[kCentres];
    double reciprocal_[kCentres];
};

bool positive_normal(float v) { return std::isnormal(v) && v > 0.0f; }

// The C library's pow is within 1 ulp, 2^-52 relative, of the true power,
// and the table form within 2^-49, so the library's result lies within
// 2^-49 + 2^-52 + 2^-101 of the approximation; the bounds below allow 2^-44,
// which covers that and the rounding of the two products that form them
// many times over.
constexpr double kPowerBelow = 1.0 - 0x1p-44;
constexpr double kPowerAbove = 1.0 + 0x1p-44;

struct PowerTables {
    PowerTable of_0_3333;  // x^0.3333 for xstop
    PowerTable of_third;   // |m x|^(1/3) for nstart
};

// Filled on first use, once for all threads, by the C library's own
// once-only call: a guarded local static would need the C++ runtime, and
// filling at load time would make every load pay for the tables. The flag,
// set with release order after the fill, spares later calls the call.
PowerTables power_tables_storage;
std::atomic<bool> power_tables_filled{false};
pthread_once_t power_tables_once = PTHREAD_ONCE_INIT;

void fill_power_tables()
{
    power_tables_storage.of_0_3333.fill(0.3333);
    power_tables_storage.of_third.fill(1.0 / 3.0);
    power_tables_filled.store(true, std::memory_order_release);
}

const PowerTables& power_tables()
{
    if (!power_tables_filled.load(std::memory_order_acquire)) {
        pthread_once(&power_tables_once, fill_power_tables);
    }
    return power_tables_storage;
}

}  // namespace

// Each count is a chain of rounded additions, multiplications by positive
// constants, a conversion to float and truncations, every one of them
// non-decreasing in the power p. Evaluated at the two ends of an interval
// holding the C library's pow, the chain brackets the value it would give
// with that pow; where both ends agree, that value is the count's. Only
// where they differ, when the true count lies within about 2^-44 relative
// of a rounding boundary, is the C library called.
TermCounts term_counts_fast(float x, CSingle y)
{
    const double xd = x;
    const PowerTables& powers = power_tables();
    TermCounts tc{};
    const auto xstop_with = [xd](double p) { return static_cast<float>(4.0 * p + xd + 2.0); };
    if (positive_normal(x)) {
        const double p = powers.of_0_3333.power(x);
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
    double start;
    if (positive_normal(tc.ymod)) {
        const double p = powers.of_third.power(tc.ymod);
        start = nstart_with(p * kPowerBelow);
        if (start != nstart_with(p * kPowerAbove)) {
            start = nstart_with(std::pow(ymod_d, 1.0 / 3.0));
        }
    } else {
        start = nstart_with(std::pow(ymod_d, 1.0 / 3.0));
    }
    tc.nstart = std::fmax(tc.nmx, start);
    return tc;
}

}  // namespace quenlite
