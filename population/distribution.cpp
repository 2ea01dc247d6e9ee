// Size distributions: validation, canonical forms and the closed forms of
// their numbers, moments and tail masses, all carried in logarithms so
// that no parameter the checks accept can overflow a step on the way.
//
// Each mode's moments over a range of radii come from the exact integral
// of its raw density (see Mode in distribution.h):
//  - lognormal: e^(k mu + k^2 s^2 / 2) times the normal mass between the
//    range's ends shifted by k s, the mass formed from erfc of the side
//    away from the centre (never 1 - erfc), in logarithms far into the
//    tails;
//  - modified gamma: Gamma((alpha + 1 + k)/gamma) b^(-k/gamma) times the
//    regularized incomplete gamma mass between b r^gamma at the ends, as a
//    difference of P or of Q, whichever is small; where the order is at or
//    below 0 and the mode is truncated away from 0, the integral in ln r of
//    the exact integrand by composite Gauss-Legendre rules;
//  - power law and bins: integrals of e^(c t) in t = ln r, by expm1;
//  - samples: per segment a power law, or where a sample is zero a density
//    linear in t, integrated exactly.
//
// The table of a sampled mode holds kSampleStride doubles per sample,
// {ln r_j, n_j, ln n_j (0 where n_j = 0), slope}, the slope of ln n in ln r
// to the next sample (0 where either is zero); that of a binned mode
// kBinStride doubles per edge, {ln r_j, dN/dln r of the bin above (0 at the
// last edge)}.
#include "distribution.h"

#include <algorithm>
#include <cstdint>

#include "elementary.h"
#include "quenlite_population.h"

namespace quenlite {
namespace population {

namespace {

constexpr double kInf = __builtin_inf();
constexpr double kNaN = __builtin_nan("");
constexpr double kLn10 = 0x1.26bb1bbb55516p+1;     // 2.3025850929940457
constexpr double kSqrt2 = 0x1.6a09e667f3bcdp+0;    // 1.4142135623730951
constexpr double kHalfLn2Pi = 0x1.d67f1c864beb5p-1;  // ln(2 pi)/2 = 0.91893853320467278

constexpr int kSampleStride = 4;
constexpr int kBinStride = 2;

// Accepted ranges: wide enough for every instrument and model in use,
// narrow enough that no closed form overflows in logarithms.
constexpr double kMaxSigmaG = 1e4;
constexpr double kMinVEff = 1e-6;
constexpr double kMaxVEff = 0.4999995;  // alpha + 1 = (1 - 2 v_eff)/v_eff >= 2e-6
constexpr double kMinAlpha = -0.999999;
constexpr double kMaxAlpha = 1e6;
constexpr double kMinGamma = 0.01;
constexpr double kMaxGamma = 100.0;
constexpr double kMaxExponent = 1e4;
// A truncation holding less than this share of a mode holds no particles.
constexpr double kLogEmpty = -690.7755278982137;  // ln 1e-300
// Samples, bins and their total in a distribution.
constexpr long kMaxTableEntries = 10000000;

bool is_nan(double x) { return x != x; }
bool finite(double x) { return x - x == 0.0; }
bool positive_finite(double x) { return x > 0.0 && finite(x); }
double abs_d(double x) { return x < 0.0 ? -x : x; }

// ln(e^a + e^b) without overflow; -infinity is the empty sum.
double log_add(double a, double b)
{
    if (a == -kInf) {
        return b;
    }
    if (b == -kInf) {
        return a;
    }
    if (a == kInf || b == kInf) {
        return kInf;
    }
    if (is_nan(a) || is_nan(b)) {
        return kNaN;
    }
    return a > b ? a + log1p_d(exp_d(b - a)) : b + log1p_d(exp_d(a - b));
}

// ln(e^a - e^b) for a >= b: ln of the difference of two positive values
// given by their logarithms, as a + ln(-expm1(b - a)).
double log_subtract(double a, double b)
{
    if (b == -kInf) {
        return a;
    }
    if (!(a > b)) {
        return -kInf;
    }
    return a + log_d(-expm1_d(b - a));
}

// ln of the integral of e^(c t) over [t0, t1] (t0 < t1, either may be
// infinite where the integral converges): from the end where e^(c t) is
// largest, c t_end + ln((1 - e^(-|c| (t1 - t0)))/|c|), by expm1.
double log_exp_integral(double c, double t0, double t1)
{
    if (!(t1 > t0)) {
        return -kInf;
    }
    const double width = t1 - t0;
    if (c == 0.0) {
        return log_d(width);
    }
    const double end = c > 0.0 ? t1 : t0;
    if (!finite(end)) {
        return kInf;  // diverges
    }
    const double a = abs_d(c);
    const double x = a * width;
    // (1 - e^-x)/a, which is width (1 - x/2 + ...) for small x.
    const double factor = x == kInf ? 1.0 / a : -expm1_d(-x) / a;
    return c * end + log_d(factor);
}

// The integral over [0, 1] of e^(mu v) ((1 - v) left + v right) for mu <= 0,
// left, right >= 0: left E(mu) + right F(mu), with
//   F = integral of v e^(mu v) = sum mu^n / (n! (n + 2)),
//   E = integral of (1 - v) e^(mu v) = sum mu^n / (n + 2)!,
// summed as series for |mu| < 1 and in closed form beyond.
double linear_exp_integral(double mu, double left, double right)
{
    double e;
    double f;
    if (mu > -1.0) {
        double power = 1.0;
        double factorial = 1.0;
        e = 0.0;
        f = 0.0;
        for (int n = 0; n < 40; ++n) {
            e += power / (factorial * (n + 1) * (n + 2));
            f += power / (factorial * (n + 2));
            power *= mu;
            factorial *= n + 1;
        }
    } else {
        const double em = expm1_d(mu);  // e^mu - 1
        e = (em - mu) / (mu * mu);
        f = (mu * (em + 1.0) - em) / (mu * mu);
    }
    return left * e + right * f;
}

// ln of the integral over [t0, t1] of e^(c t) n(t), n linear from n0 at t0
// to n1 at t1 (both >= 0): from the end where e^(c t) is largest.
double log_linear_integral(double c, double t0, double t1, double n0, double n1)
{
    const double h = t1 - t0;
    if (!(h > 0.0) || (n0 == 0.0 && n1 == 0.0)) {
        return -kInf;
    }
    if (c >= 0.0) {
        return c * t1 + log_d(h * linear_exp_integral(-c * h, n1, n0));
    }
    return c * t0 + log_d(h * linear_exp_integral(c * h, n0, n1));
}

// ln of the standard normal mass between a < b, from the erfc of the side
// away from 0, in logarithms in the far tails.
double log_normal_mass(double a, double b)
{
    constexpr double kLnHalf = -0x1.62e42fefa39efp-1;  // ln 1/2
    if (!(b > a)) {
        return -kInf;
    }
    if (a >= 0.0) {
        return kLnHalf + log_subtract(log_erfc_d(a / kSqrt2), log_erfc_d(b / kSqrt2));
    }
    if (b <= 0.0) {
        return kLnHalf + log_subtract(log_erfc_d(-b / kSqrt2), log_erfc_d(-a / kSqrt2));
    }
    return kLnHalf + log_d(erf_d(b / kSqrt2) + erf_d(-a / kSqrt2));
}

// ln of the regularized incomplete gamma mass of shape s between x0 < x1,
// as a difference of the two P or the two Q, whichever are small.
double log_gamma_mass(double s, double x0, double x1)
{
    if (!(x1 > x0)) {
        return -kInf;
    }
    if (x0 >= s) {
        const double q0 = gamma_q(s, x0);
        const double q1 = gamma_q(s, x1);
        return log_d(q0 - q1);
    }
    if (x1 <= s) {
        return log_d(gamma_p(s, x1) - gamma_p(s, x0));
    }
    return log_d(1.0 - gamma_p(s, x0) - gamma_q(s, x1));
}

// The 8-point Gauss-Legendre rule on [-1, 1], its positive half (computed
// at 40 digits by mpmath.gauss_quadrature).
constexpr double kLegendreNode[4] = {
    0x1.ebab1cb0acc67p-1,  // 0.96028985649753623
    0x1.97e4ab249f41ep-1,  // 0.79666647741362674
    0x1.0d129583284b4p-1,  // 0.52553240991632899
    0x1.77ac94f3c7345p-3,  // 0.1834346424956498
};
constexpr double kLegendreWeight[4] = {
    0x1.9ea1d04ca0374p-4,  // 0.10122853629037626
    0x1.c76fb531d2b96p-3,  // 0.22238103445337447
    0x1.413c50a255615p-2,  // 0.31370664587788729
    0x1.736360b199343p-2,  // 0.36268378337836198
};

// ln of the integral over [t0, t1] of e^(p t - e^(lb + g t)) for p <= 0,
// t0 finite: the integrand falls from t0 on, and is summed over 128 panels
// of the 8-point rule up to where it has fallen by e^-50 (or t1).
double log_gamma_order_integral(double p, double lb, double g, double t0, double t1)
{
    const double e0 = p * t0 - exp_d(lb + g * t0);
    double end = t1;
    if (p < 0.0) {
        end = std::min(end, t0 + 50.0 / -p);
    }
    // Where b r^gamma has grown by 50: the integrand is e^-50 of its start.
    const double grown = (log_d(50.0 + exp_d(lb + g * t0)) - lb) / g;
    end = std::min(end, grown);
    if (!(end > t0)) {
        return -kInf;
    }
    constexpr int kPanels = 128;
    const double half = (end - t0) / (2.0 * kPanels);
    double sum = 0.0;
    for (int i = 0; i < kPanels; ++i) {
        const double centre = t0 + (2 * i + 1) * half;
        for (int j = 0; j < 4; ++j) {
            for (int side = -1; side <= 1; side += 2) {
                const double t = centre + side * half * kLegendreNode[j];
                sum += kLegendreWeight[j] * exp_d(p * t - exp_d(lb + g * t) - e0);
            }
        }
    }
    return e0 + log_d(sum * half);
}

// ---------------------------------------------------------------------
// One mode's moments
// ---------------------------------------------------------------------

double log_of_radius(double r) { return r <= 0.0 ? -kInf : log_d(r); }

// ln of the integral of e^(k t) r m(r) dt (the raw density's k-th moment)
// over [t0, t1], for the parametric families.
double log_raw_moment(const Mode& m, double k, double t0, double t1)
{
    switch (m.family) {
    case QUENLITE_LOGNORMAL: {
        const double mu = m.p[0];
        const double s = m.p[1];
        // e^(k t - (t - mu)^2/(2 s^2)) = e^(k mu + k^2 s^2 / 2) e^(-(t - mu - k s^2)^2/(2 s^2)).
        const double shift = k * s;
        const double a = t0 == -kInf ? -kInf : (t0 - mu) / s - shift;
        const double b = t1 == kInf ? kInf : (t1 - mu) / s - shift;
        return k * mu + 0.5 * shift * shift + kHalfLn2Pi + log_d(s) + log_normal_mass(a, b);
    }
    case QUENLITE_MODIFIED_GAMMA: {
        const double p = m.p[1] + k;  // alpha + 1 + k
        const double lb = m.p[2];
        const double g = m.p[3];
        if (p <= 0.0) {
            if (t0 == -kInf) {
                return kInf;  // diverges at r = 0
            }
            return log_gamma_order_integral(p, lb, g, t0, t1);
        }
        // With x = b r^gamma: integral = Gamma(s) b^(-s) / gamma times the mass.
        const double s = p / g;
        const double x0 = t0 == -kInf ? 0.0 : exp_d(lb + g * t0);
        const double x1 = t1 == kInf ? kInf : exp_d(lb + g * t1);
        return lgamma_d(s) - s * lb - log_d(g) + log_gamma_mass(s, x0, x1);
    }
    case QUENLITE_POWER_LAW:
        return log_exp_integral(m.p[0] + k, t0, t1);
    default:
        return kNaN;
    }
}

// The last of count >= 2 entries (stride doubles apart, increasing in
// their first) at or below t, but at most the last but one, or 0: the
// segment holding t, where those overlapping [t, ...) begin.
long first_entry(const double* e, int stride, long count, double t)
{
    long lo = 0;
    long hi = count - 1;
    if (!(t > e[0])) {
        return 0;
    }
    while (hi - lo > 1) {
        const long mid = lo + (hi - lo) / 2;
        if (e[mid * stride] <= t) {
            lo = mid;
        } else {
            hi = mid;
        }
    }
    return lo;
}

// ln of the k-th moment of a sampled or binned mode's raw density over
// [t0, t1], from the segments that overlap it.
double log_table_moment(const Distribution& d, const Mode& m, double k, double t0, double t1)
{
    double total = -kInf;
    if (m.family == kBins) {
        const double* e = d.table.data() + m.table_begin * kBinStride;
        for (long j = first_entry(e, kBinStride, m.table_count, t0); j + 1 < m.table_count; ++j) {
            if (e[j * kBinStride] >= t1) {
                break;
            }
            const double lo = std::max(t0, e[j * kBinStride]);
            const double hi = std::min(t1, e[(j + 1) * kBinStride]);
            const double value = e[j * kBinStride + 1];
            if (hi > lo && value > 0.0) {
                total = log_add(total, log_d(value) + log_exp_integral(k, lo, hi));
            }
        }
        return total;
    }
    const double* e = d.table.data() + m.table_begin * kSampleStride;
    for (long j = first_entry(e, kSampleStride, m.table_count, t0); j + 1 < m.table_count; ++j) {
        const double* a = e + j * kSampleStride;
        const double* b = a + kSampleStride;
        if (a[0] >= t1) {
            break;
        }
        const double lo = std::max(t0, a[0]);
        const double hi = std::min(t1, b[0]);
        if (!(hi > lo) || (a[1] == 0.0 && b[1] == 0.0)) {
            continue;
        }
        double part;
        if (a[1] > 0.0 && b[1] > 0.0) {
            // n = n_j e^(beta (t - t_j)), r n = e^(t + ln n_j + beta (t - t_j)).
            const double beta = a[3];
            part = a[2] - beta * a[0] + log_exp_integral(k + 1.0 + beta, lo, hi);
        } else {
            const double h = b[0] - a[0];
            const double n_lo = a[1] + (b[1] - a[1]) * ((lo - a[0]) / h);
            const double n_hi = a[1] + (b[1] - a[1]) * ((hi - a[0]) / h);
            part = log_linear_integral(k + 1.0, lo, hi, std::max(n_lo, 0.0), std::max(n_hi, 0.0));
        }
        total = log_add(total, part);
    }
    return total;
}

// ln of the k-th moment of mode m's normalised density over [r_lo, r_hi]
// (clipped to its support).
double log_mode_moment(const Distribution& d, const Mode& m, double k, double r_lo, double r_hi)
{
    const double lo = std::max(r_lo, m.r_min);
    const double hi = std::min(r_hi, m.r_max);
    if (!(hi > lo)) {
        return -kInf;
    }
    const double t0 = log_of_radius(lo);
    const double t1 = hi == kInf ? kInf : log_d(hi);
    if (m.family == kSamples || m.family == kBins) {
        return log_table_moment(d, m, k, t0, t1) + m.log_scale;
    }
    if (m.family == QUENLITE_MODIFIED_GAMMA && m.p[1] + k > 0.0) {
        // The ratio of the two gamma functions by their difference of
        // logarithms, formed without either (alpha up to 1e6).
        const double p0 = m.p[1];
        const double g = m.p[3];
        const double s0 = p0 / g;
        const double sk = (p0 + k) / g;
        const double x0 = t0 == -kInf ? 0.0 : exp_d(m.p[2] + g * t0);
        const double x1 = t1 == kInf ? kInf : exp_d(m.p[2] + g * t1);
        const double tr0 = log_of_radius(m.r_min);
        const double tr1 = m.r_max == kInf ? kInf : log_d(m.r_max);
        const double y0 = tr0 == -kInf ? 0.0 : exp_d(m.p[2] + g * tr0);
        const double y1 = tr1 == kInf ? kInf : exp_d(m.p[2] + g * tr1);
        const bool whole0 = y0 == 0.0 && y1 == kInf;
        const double mass_k = (x0 == 0.0 && x1 == kInf) ? 0.0 : log_gamma_mass(sk, x0, x1);
        const double mass_0 = whole0 ? 0.0 : log_gamma_mass(s0, y0, y1);
        return lgamma_difference(s0, sk - s0) - (k / g) * m.p[2] + mass_k - mass_0;
    }
    return log_raw_moment(m, k, t0, t1) + m.log_scale;
}

// ---------------------------------------------------------------------
// Densities
// ---------------------------------------------------------------------

// A sampled mode's raw density dN/dr at t = ln r inside its samples.
double sample_density(const Distribution& d, const Mode& m, double t)
{
    const double* e = d.table.data() + m.table_begin * kSampleStride;
    if (!(t >= e[0]) || !(t <= e[(m.table_count - 1) * kSampleStride])) {
        return 0.0;
    }
    const long lo = first_entry(e, kSampleStride, m.table_count, t);
    const long hi = lo + 1;
    const double* a = e + lo * kSampleStride;
    const double* b = e + hi * kSampleStride;
    if (a[1] > 0.0 && b[1] > 0.0) {
        return exp_d(a[2] + a[3] * (t - a[0]));
    }
    return a[1] + (b[1] - a[1]) * ((t - a[0]) / (b[0] - a[0]));
}

// A binned mode's raw density per unit ln r at t.
double bin_density(const Distribution& d, const Mode& m, double t)
{
    const double* e = d.table.data() + m.table_begin * kBinStride;
    if (!(t >= e[0]) || !(t <= e[(m.table_count - 1) * kBinStride])) {
        return 0.0;
    }
    const long lo = first_entry(e, kBinStride, m.table_count, t);
    return e[lo * kBinStride + 1];
}

// Mode m's normalised density per unit ln r at t.
double mode_log_radius_density(const Distribution& d, const Mode& m, double t)
{
    if (t == kInf || t == -kInf) {
        return 0.0;
    }
    // Tables bound themselves in t; the families only where truncated.
    const bool table = m.family == kSamples || m.family == kBins;
    if (!table && (m.r_min > 0.0 || m.r_max < kInf)) {
        const double r = exp_d(t);
        if (!(r >= m.r_min) || !(r <= m.r_max)) {
            return 0.0;
        }
    }
    switch (m.family) {
    case QUENLITE_LOGNORMAL: {
        const double z = (t - m.p[0]) / m.p[1];
        return exp_d(m.log_scale - 0.5 * z * z);
    }
    case QUENLITE_MODIFIED_GAMMA:
        return exp_d(m.log_scale + m.p[1] * t - exp_d(m.p[2] + m.p[3] * t));
    case QUENLITE_POWER_LAW:
        return exp_d(m.log_scale + m.p[0] * t);
    case kSamples:
        return exp_d(m.log_scale + t) * sample_density(d, m, t);
    case kBins:
        return exp_d(m.log_scale) * bin_density(d, m, t);
    default:
        return 0.0;
    }
}

// ---------------------------------------------------------------------
// Adding modes
// ---------------------------------------------------------------------

int check_truncation(double r_min, double r_max)
{
    if (is_nan(r_min) || is_nan(r_max) || r_min < 0.0 || r_min == kInf || !(r_max > r_min)) {
        return QUENLITE_ERROR_TRUNCATION;
    }
    return 0;
}

// Recomputes every mode's share: from the plain sum of w_i N_i where it is
// finite (so that weights 1 and 3 make a number of exactly 4), else from
// their logarithms.
void update_fractions(Distribution& d)
{
    double sum = 0.0;
    for (const Mode& m : d.modes) {
        sum += m.weight * m.number;
    }
    if (finite(sum) && sum > 0.0) {
        for (std::size_t i = 0; i < d.modes.size(); ++i) {
            d.fraction[i] = d.modes[i].weight * d.modes[i].number / sum;
        }
        d.number = sum;
        d.log_number = log_d(sum);
        return;
    }
    double total = -kInf;
    for (const Mode& m : d.modes) {
        total = log_add(total, log_d(m.weight) + m.log_number);
    }
    for (std::size_t i = 0; i < d.modes.size(); ++i) {
        d.fraction[i] = exp_d(log_d(d.modes[i].weight) + d.modes[i].log_number - total);
    }
    d.log_number = total;
    d.number = exp_d(total);
}

// Appends a finished mode (and its table entries, already in d.table).
int append_mode(Distribution& d, const Mode& m)
{
    if (!d.modes.push_back(m)) {
        return QUENLITE_ERROR_NO_MEMORY;
    }
    if (!d.fraction.resize(d.modes.size())) {
        d.modes.resize(d.modes.size() - 1);
        return QUENLITE_ERROR_NO_MEMORY;
    }
    update_fractions(d);
    return 0;
}

// The normalisation of a parametric mode over its truncation: log_scale
// and ln N; QUENLITE_ERROR_EMPTY_RANGE for a truncation holding (almost)
// none of it.
int normalise(Mode& m, double log_a)
{
    const double t0 = log_of_radius(m.r_min);
    const double t1 = m.r_max == kInf ? kInf : log_d(m.r_max);
    double log_integral = log_raw_moment(m, 0.0, t0, t1);
    double log_whole = 0.0;  // ln of the untruncated integral, for the emptiness test
    switch (m.family) {
    case QUENLITE_LOGNORMAL:
        log_whole = kHalfLn2Pi + log_d(m.p[1]);
        break;
    case QUENLITE_MODIFIED_GAMMA: {
        const double s = m.p[1] / m.p[3];
        log_whole = lgamma_d(s) - s * m.p[2] - log_d(m.p[3]);
        break;
    }
    default:
        log_whole = log_integral;
        break;
    }
    if (is_nan(log_integral) || !(log_integral - log_whole > kLogEmpty) || log_integral == kInf) {
        return QUENLITE_ERROR_EMPTY_RANGE;
    }
    m.log_scale = -log_integral;
    m.log_number = log_a == kInf ? 0.0 : log_a + log_integral;
    m.number = exp_d(m.log_number);
    return 0;
}

}  // namespace

int add_mode(Distribution& d, int family, const double* parameters, int count, double r_min, double r_max,
             double weight)
{
    if (d.modes.size() >= static_cast<std::size_t>(QUENLITE_MAX_MODES)) {
        return QUENLITE_ERROR_TOO_MANY_MODES;
    }
    int expected;
    switch (family) {
    case QUENLITE_LOGNORMAL:
    case QUENLITE_GAMMA:
        expected = 2;
        break;
    case QUENLITE_MODIFIED_GAMMA:
        expected = 4;
        break;
    case QUENLITE_POWER_LAW:
        expected = 1;
        break;
    default:
        return QUENLITE_ERROR_FAMILY;
    }
    if (count != expected) {
        return QUENLITE_ERROR_PARAMETER_COUNT;
    }
    if (!parameters) {
        return QUENLITE_ERROR_NULL_POINTER;
    }
    Mode m = {};
    // ln a, or +infinity for a mode whose number is 1 whatever its truncation.
    double log_a = kInf;
    switch (family) {
    case QUENLITE_LOGNORMAL: {
        const double r_median = parameters[0];
        const double sigma_g = parameters[1];
        if (!positive_finite(r_median)) {
            return QUENLITE_ERROR_R_MEDIAN;
        }
        if (!(sigma_g > 1.0 && sigma_g <= kMaxSigmaG)) {
            return QUENLITE_ERROR_SIGMA_G;
        }
        m.family = QUENLITE_LOGNORMAL;
        m.p[0] = log_d(r_median);
        m.p[1] = log_d(sigma_g);
        break;
    }
    case QUENLITE_GAMMA: {
        const double r_eff = parameters[0];
        const double v_eff = parameters[1];
        if (!positive_finite(r_eff)) {
            return QUENLITE_ERROR_R_EFF;
        }
        if (!(v_eff >= kMinVEff && v_eff <= kMaxVEff)) {
            return QUENLITE_ERROR_V_EFF;
        }
        // r^((1 - 3 v)/v) e^(-r/(r_eff v)): alpha + 1 = (1 - 2 v)/v formed
        // directly, exact to rounding even as v nears 1/2.
        m.family = QUENLITE_MODIFIED_GAMMA;
        m.p[1] = (1.0 - 2.0 * v_eff) / v_eff;
        m.p[2] = -log_d(r_eff * v_eff);
        m.p[3] = 1.0;
        m.p[0] = -(lgamma_d(m.p[1]) - m.p[1] * m.p[2]);
        break;
    }
    case QUENLITE_MODIFIED_GAMMA: {
        const double a = parameters[0];
        const double alpha = parameters[1];
        const double b = parameters[2];
        const double g = parameters[3];
        if (!positive_finite(a)) {
            return QUENLITE_ERROR_GAMMA_A;
        }
        if (!(alpha >= kMinAlpha && alpha <= kMaxAlpha)) {
            return QUENLITE_ERROR_GAMMA_ALPHA;
        }
        if (!positive_finite(b)) {
            return QUENLITE_ERROR_GAMMA_B;
        }
        if (!(g >= kMinGamma && g <= kMaxGamma)) {
            return QUENLITE_ERROR_GAMMA_GAMMA;
        }
        m.family = QUENLITE_MODIFIED_GAMMA;
        m.p[0] = log_d(a);
        m.p[1] = alpha + 1.0;
        m.p[2] = log_d(b);
        m.p[3] = g;
        log_a = m.p[0];
        break;
    }
    default: {  // QUENLITE_POWER_LAW
        const double exponent = parameters[0];
        if (!(abs_d(exponent) <= kMaxExponent)) {
            return QUENLITE_ERROR_EXPONENT;
        }
        if (!(positive_finite(r_min) && positive_finite(r_max))) {
            return QUENLITE_ERROR_TRUNCATION;
        }
        m.family = QUENLITE_POWER_LAW;
        m.p[0] = exponent + 1.0;
        break;
    }
    }
    if (const int status = check_truncation(r_min, r_max)) {
        return status;
    }
    if (!positive_finite(weight)) {
        return QUENLITE_ERROR_WEIGHT;
    }
    m.r_min = r_min;
    m.r_max = r_max;
    m.weight = weight;
    if (const int status = normalise(m, log_a)) {
        return status;
    }
    return append_mode(d, m);
}

namespace {

// Where a new mode's entries start: every mode's table begins at a
// multiple of the larger stride, so that table_begin counts whole entries
// of its own stride.
std::size_t aligned_start(std::size_t size)
{
    return (size + kSampleStride - 1) / kSampleStride * kSampleStride;
}

// Room for entries more entries of kSampleStride doubles at the table's
// aligned end, the first one's index in *start. QUENLITE_ERROR_SAMPLES past
// kMaxTableEntries, QUENLITE_ERROR_NO_MEMORY when the table cannot grow;
// on either the table keeps its size.
int grow_table(Distribution& d, long entries, std::size_t* start)
{
    *start = aligned_start(d.table.size());
    if (static_cast<long>(*start / kSampleStride) + entries > kMaxTableEntries) {
        return QUENLITE_ERROR_SAMPLES;
    }
    if (!d.table.resize(*start + static_cast<std::size_t>(entries) * kSampleStride)) {
        return QUENLITE_ERROR_NO_MEMORY;
    }
    return QUENLITE_OK;
}

// Finishes a tabulated mode whose entries are in place, from the ln of its
// raw integral; on failure the table is cut back to old_size.
int finish_table_mode(Distribution& d, Mode& m, double weight, std::size_t old_size, double number = 0.0)
{
    const double t0 = -kInf;
    const double log_integral = log_table_moment(d, m, 0.0, t0, kInf);
    if (!(log_integral > -kInf) || !finite(log_integral)) {
        d.table.resize(old_size);
        return QUENLITE_ERROR_SAMPLES;
    }
    m.weight = weight;
    m.log_scale = -log_integral;
    m.log_number = log_integral;
    m.number = exp_d(log_integral);
    if (number > 0.0 && finite(number)) {  // the bins' own sum, exact where it can be
        m.number = number;
        m.log_number = log_d(number);
    }
    const int status = append_mode(d, m);
    if (status) {
        d.table.resize(old_size);
    }
    return status;
}

}  // namespace

int add_samples(Distribution& d, long count, const double* r, const double* dn_dr, double weight)
{
    if (d.modes.size() >= static_cast<std::size_t>(QUENLITE_MAX_MODES)) {
        return QUENLITE_ERROR_TOO_MANY_MODES;
    }
    if (count < 2 || count > kMaxTableEntries) {
        return QUENLITE_ERROR_SAMPLES;
    }
    if (!r || !dn_dr) {
        return QUENLITE_ERROR_NULL_POINTER;
    }
    bool any = false;
    double previous = -kInf;
    for (long j = 0; j < count; ++j) {
        if (!positive_finite(r[j]) || !(dn_dr[j] >= 0.0) || !finite(dn_dr[j])) {
            return QUENLITE_ERROR_SAMPLES;
        }
        const double t = log_d(r[j]);
        if (!(t > previous)) {  // increasing, and distinct in ln r
            return QUENLITE_ERROR_SAMPLES;
        }
        previous = t;
        any = any || dn_dr[j] > 0.0;
    }
    if (!any) {
        return QUENLITE_ERROR_SAMPLES;
    }
    if (!positive_finite(weight)) {
        return QUENLITE_ERROR_WEIGHT;
    }
    const std::size_t old_size = d.table.size();
    std::size_t start = 0;
    const int grown = grow_table(d, count, &start);
    if (grown != QUENLITE_OK) {
        return grown;
    }
    double* e = d.table.data() + start;
    for (long j = 0; j < count; ++j) {
        e[j * kSampleStride] = log_d(r[j]);
        e[j * kSampleStride + 1] = dn_dr[j];
        e[j * kSampleStride + 2] = dn_dr[j] > 0.0 ? log_d(dn_dr[j]) : 0.0;
    }
    for (long j = 0; j < count; ++j) {
        double* a = e + j * kSampleStride;
        a[3] = 0.0;
        if (j + 1 < count && a[1] > 0.0 && a[kSampleStride + 1] > 0.0) {
            a[3] = (a[kSampleStride + 2] - a[2]) / (a[kSampleStride] - a[0]);
        }
    }
    Mode m = {};
    m.family = kSamples;
    m.r_min = r[0];
    m.r_max = r[count - 1];
    m.table_begin = static_cast<long>(start / kSampleStride);
    m.table_count = count;
    return finish_table_mode(d, m, weight, old_size);
}

int add_bins(Distribution& d, long bins, const double* sizes, int size_layout, int size_kind,
             const double* values, int value_kind, double weight)
{
    if (d.modes.size() >= static_cast<std::size_t>(QUENLITE_MAX_MODES)) {
        return QUENLITE_ERROR_TOO_MANY_MODES;
    }
    const bool edges = size_layout == QUENLITE_BIN_EDGES;
    if (bins < 1 || bins > kMaxTableEntries) {
        return QUENLITE_ERROR_SAMPLES;
    }
    if (!sizes) {
        return QUENLITE_ERROR_NULL_POINTER;
    }
    if ((size_layout != QUENLITE_BIN_EDGES && size_layout != QUENLITE_BIN_MIDPOINTS) ||
        (size_kind != QUENLITE_BIN_RADIUS && size_kind != QUENLITE_BIN_DIAMETER)) {
        return QUENLITE_ERROR_BIN_LAYOUT;
    }
    // One bin is whole only with its two edges: one midpoint has no width.
    if (!edges && bins < 2) {
        return QUENLITE_ERROR_SAMPLES;
    }
    if (!values) {
        return QUENLITE_ERROR_NULL_POINTER;
    }
    if (value_kind != QUENLITE_BIN_DN_DLOG10D && value_kind != QUENLITE_BIN_DN_DLND && value_kind != QUENLITE_BIN_DN) {
        return QUENLITE_ERROR_BIN_LAYOUT;
    }
    const long count = edges ? bins + 1 : bins;
    double previous = -kInf;
    for (long j = 0; j < count; ++j) {
        if (!positive_finite(sizes[j])) {
            return QUENLITE_ERROR_SAMPLES;
        }
        const double t = log_d(sizes[j]);
        if (!(t > previous)) {
            return QUENLITE_ERROR_SAMPLES;
        }
        previous = t;
    }
    bool any = false;
    for (long j = 0; j < bins; ++j) {
        if (!(values[j] >= 0.0) || !finite(values[j])) {
            return QUENLITE_ERROR_SAMPLES;
        }
        any = any || values[j] > 0.0;
    }
    if (!any) {
        return QUENLITE_ERROR_SAMPLES;
    }
    if (!positive_finite(weight)) {
        return QUENLITE_ERROR_WEIGHT;
    }
    const std::size_t old_size = d.table.size();
    std::size_t start = 0;
    const int grown = grow_table(d, bins + 1, &start);
    if (grown != QUENLITE_OK) {
        return grown;
    }
    double* e = d.table.data() + start;
    // Edges in ln r: diameters are halved, which shifts ln by ln 2 and
    // leaves every per-log value as it is.
    const double shift = size_kind == QUENLITE_BIN_DIAMETER ? -0x1.62e42fefa39efp-1 : 0.0;  // -ln 2
    if (edges) {
        for (long j = 0; j <= bins; ++j) {
            e[j * kBinStride] = log_d(sizes[j]) + shift;
        }
    } else {
        for (long j = 1; j < bins; ++j) {
            e[j * kBinStride] = 0.5 * (log_d(sizes[j - 1]) + log_d(sizes[j])) + shift;
        }
        e[0] = log_d(sizes[0]) + shift - 0.5 * (log_d(sizes[1]) - log_d(sizes[0]));
        e[bins * kBinStride] =
            log_d(sizes[bins - 1]) + shift + 0.5 * (log_d(sizes[bins - 1]) - log_d(sizes[bins - 2]));
    }
    double number = 0.0;
    for (long j = 0; j < bins; ++j) {
        const double width = e[(j + 1) * kBinStride] - e[j * kBinStride];
        if (!(width > 0.0)) {
            d.table.resize(old_size);
            return QUENLITE_ERROR_SAMPLES;
        }
        double per_log;  // dN/dln r
        switch (value_kind) {
        case QUENLITE_BIN_DN_DLOG10D:
            per_log = values[j] / kLn10;
            break;
        case QUENLITE_BIN_DN_DLND:
            per_log = values[j];
            break;
        default:
            per_log = values[j] / width;
            break;
        }
        e[j * kBinStride + 1] = per_log;
        number += value_kind == QUENLITE_BIN_DN ? values[j] : per_log * width;
    }
    e[bins * kBinStride + 1] = 0.0;
    d.table.resize(start + static_cast<std::size_t>(bins + 1) * kBinStride);
    Mode m = {};
    m.family = kBins;
    m.r_min = exp_d(e[0]);
    m.r_max = exp_d(e[bins * kBinStride]);
    m.table_begin = static_cast<long>(start / kBinStride);
    m.table_count = bins + 1;
    return finish_table_mode(d, m, weight, old_size, number);
}

bool copy_distribution(const Distribution& from, Distribution& to)
{
    Distribution copy;
    if (!copy.modes.assign(from.modes.data(), from.modes.size()) ||
        !copy.table.assign(from.table.data(), from.table.size()) ||
        !copy.fraction.assign(from.fraction.data(), from.fraction.size())) {
        return false;
    }
    copy.number = from.number;
    copy.log_number = from.log_number;
    to.modes = static_cast<Buffer<Mode>&&>(copy.modes);
    to.table = static_cast<Buffer<double>&&>(copy.table);
    to.fraction = static_cast<Buffer<double>&&>(copy.fraction);
    to.number = copy.number;
    to.log_number = copy.log_number;
    return true;
}

void log_radius_density(const Distribution& d, const double* t, long count, double* density)
{
    for (long i = 0; i < count; ++i) {
        double sum = 0.0;
        if (is_nan(t[i])) {
            sum = kNaN;
        } else {
            for (std::size_t j = 0; j < d.modes.size(); ++j) {
                sum += d.fraction[j] * mode_log_radius_density(d, d.modes[j], t[i]);
            }
        }
        density[i] = sum;
    }
}

void radius_density(const Distribution& d, const double* r, long count, double* density)
{
    for (long i = 0; i < count; ++i) {
        if (is_nan(r[i])) {
            density[i] = kNaN;
            continue;
        }
        if (!(r[i] > 0.0) || r[i] == kInf) {
            density[i] = 0.0;
            continue;
        }
        const double t = log_d(r[i]);
        double per_log;
        log_radius_density(d, &t, 1, &per_log);
        density[i] = per_log / r[i];
    }
}

double log_partial_moment(const Distribution& d, double k, double r_lo, double r_hi)
{
    if (is_nan(k) || is_nan(r_lo) || is_nan(r_hi)) {
        return kNaN;
    }
    double total = -kInf;
    for (std::size_t j = 0; j < d.modes.size(); ++j) {
        const double part = log_mode_moment(d, d.modes[j], k, r_lo, r_hi);
        if (is_nan(part)) {
            return kNaN;
        }
        total = log_add(total, log_d(d.fraction[j]) + part);
    }
    return total;
}

double log_moment(const Distribution& d, double k) { return log_partial_moment(d, k, 0.0, kInf); }

double partial_moment(const Distribution& d, double k, double r_lo, double r_hi)
{
    return exp_d(log_partial_moment(d, k, r_lo, r_hi));
}

double moment(const Distribution& d, double k) { return exp_d(log_moment(d, k)); }

void support(const Distribution& d, double* r_min, double* r_max)
{
    double lo = kInf;
    double hi = 0.0;
    for (const Mode& m : d.modes) {
        lo = std::min(lo, m.r_min);
        hi = std::max(hi, m.r_max);
    }
    *r_min = d.modes.empty() ? 0.0 : lo;
    *r_max = d.modes.empty() ? 0.0 : hi;
}

void cut_points(const Distribution& d, double k, double fraction, double* lo, double* hi)
{
    double s_lo, s_hi;
    support(d, &s_lo, &s_hi);
    *lo = s_lo;
    *hi = s_hi;
    const double total = log_moment(d, k);
    if (!finite(total) || !(fraction > 0.0 && fraction < 0.5)) {
        return;
    }
    const double target = total + log_d(fraction);
    // Brackets in ln r: each mode's centre and reach, widened until the mass
    // beyond them is below the target (at most 40 doublings).
    double centre_lo = kInf, centre_hi = -kInf, reach = 1.0;
    for (const Mode& m : d.modes) {
        double c, w;
        if (m.family == QUENLITE_LOGNORMAL) {
            c = m.p[0] + k * m.p[1] * m.p[1];
            w = m.p[1];
        } else if (m.family == QUENLITE_MODIFIED_GAMMA) {
            const double s = std::max(m.p[1] + k, 1e-3) / m.p[3];
            c = (log_d(s) - m.p[2]) / m.p[3];
            w = 1.0 / (m.p[3] * __builtin_sqrt(s));
        } else {
            c = 0.5 * (log_of_radius(m.r_min) + log_d(m.r_max));
            w = 0.5 * (log_d(m.r_max) - log_of_radius(m.r_min));
        }
        centre_lo = std::min(centre_lo, c);
        centre_hi = std::max(centre_hi, c);
        reach = std::max(reach, w);
    }
    const double t_support_lo = log_of_radius(s_lo);
    const double t_support_hi = s_hi == kInf ? kInf : log_d(s_hi);
    const auto clip = [&](double t) { return std::min(std::max(t, t_support_lo), t_support_hi); };
    // The mass of <r^k> below and above e^t, in logarithms.
    const auto below = [&](double t) { return log_partial_moment(d, k, 0.0, exp_d(t)); };
    const auto above = [&](double t) { return log_partial_moment(d, k, exp_d(t), kInf); };
    // Brackets from the modes' centres and reach, widened in doubling steps
    // (40 of them span every double's logarithm), then bisection to 1e-9.
    const auto close = [](double a, double b) { return b - a <= 1e-9 * std::max(1.0, std::max(abs_d(a), abs_d(b))); };
    {
        // The largest t with below(t) <= target: below(a) <= target < below(b).
        double a = clip(centre_lo - reach);
        double b = clip(centre_hi + reach);
        double step = reach;
        for (int i = 0; i < 60 && a > t_support_lo && below(a) > target; ++i, step *= 2.0) {
            b = a;
            a = clip(a - step);
        }
        step = reach;
        for (int i = 0; i < 60 && b < t_support_hi && below(b) <= target; ++i, step *= 2.0) {
            a = b;
            b = clip(b + step);
        }
        if (below(a) <= target) {
            for (int i = 0; i < 200 && !close(a, b); ++i) {
                const double mid = 0.5 * (a + b);
                (below(mid) <= target ? a : b) = mid;
            }
            *lo = a <= t_support_lo ? s_lo : exp_d(a);
        }
    }
    {
        // The smallest t with above(t) <= target: above(a) > target >= above(b).
        double a = clip(centre_lo - reach);
        double b = clip(centre_hi + reach);
        double step = reach;
        for (int i = 0; i < 60 && b < t_support_hi && above(b) > target; ++i, step *= 2.0) {
            a = b;
            b = clip(b + step);
        }
        step = reach;
        for (int i = 0; i < 60 && a > t_support_lo && above(a) <= target; ++i, step *= 2.0) {
            b = a;
            a = clip(a - step);
        }
        if (above(b) <= target) {
            for (int i = 0; i < 200 && !close(a, b); ++i) {
                const double mid = 0.5 * (a + b);
                (above(mid) <= target ? b : a) = mid;
            }
            *hi = b >= t_support_hi ? s_hi : exp_d(b);
        }
    }
    if (*hi < *lo) {
        *hi = *lo;
    }
}

long breakpoints(const Distribution& d, double lo, double hi, double* out, long capacity)
{
    Buffer<double> all;
    for (const Mode& m : d.modes) {
        if (m.family == kSamples || m.family == kBins) {
            const int stride = m.family == kSamples ? kSampleStride : kBinStride;
            const double* e = d.table.data() + m.table_begin * stride;
            for (long j = 0; j < m.table_count; ++j) {
                if (!all.push_back(exp_d(e[j * stride]))) {
                    return -1;
                }
            }
            if (m.family == kSamples) {  // the samples' own radii, not their rounded logarithms
                all[all.size() - static_cast<std::size_t>(m.table_count)] = m.r_min;
                all[all.size() - 1] = m.r_max;
            }
        } else {
            if ((m.r_min > 0.0 && !all.push_back(m.r_min)) || (m.r_max < kInf && !all.push_back(m.r_max))) {
                return -1;
            }
        }
    }
    std::sort(all.begin(), all.end());
    long n = 0;
    double last = -kInf;
    for (const double r : all) {
        if (r > lo && r < hi && r != last) {
            if (n < capacity) {
                out[n] = r;
            }
            ++n;
            last = r;
        }
    }
    return n;
}

namespace {

// The trigamma function psi'(s), s > 0, to about 1e-12: the recurrence
// psi'(s) = psi'(s + 1) + 1/s^2 up to s >= 10, then its asymptotic series.
double trigamma(double s)
{
    double sum = 0.0;
    while (s < 10.0) {
        sum += 1.0 / (s * s);
        s += 1.0;
    }
    const double z = 1.0 / (s * s);
    return sum + 1.0 / s + z * (0.5 + (1.0 / s) * (1.0 / 6.0 - z * (1.0 / 30.0 - z * (1.0 / 42.0 - z / 30.0))));
}

}  // namespace

double log_width(const Distribution& d)
{
    double width = kInf;
    for (const Mode& m : d.modes) {
        double w = kInf;
        switch (m.family) {
        case QUENLITE_LOGNORMAL:
            w = m.p[1];
            break;
        case QUENLITE_MODIFIED_GAMMA:
            // ln r = (ln u - ln b)/gamma with u gamma-distributed of shape s:
            // the variance of ln u is psi'(s).
            w = __builtin_sqrt(trigamma(m.p[1] / m.p[3])) / m.p[3];
            break;
        case QUENLITE_POWER_LAW: {
            // ln r on [t0, t1] with density ~ e^(c t): a truncated exponential.
            const double h = log_d(m.r_max) - log_d(m.r_min);
            const double x = m.p[0] * h;
            double variance;
            if (abs_d(x) < 1e-3) {
                variance = h * h / 12.0 * (1.0 - x * x / 60.0);
            } else {
                const double e = exp_d(-abs_d(x));
                // 1/c^2 - h^2 e^x / (e^x - 1)^2, with e^x / (e^x - 1)^2 = e / (1 - e)^2, e = e^-|x|.
                const double q = -expm1_d(-abs_d(x));
                variance = h * h * (1.0 / (x * x) - e / (q * q));
            }
            w = __builtin_sqrt(std::max(variance, 0.0));
            break;
        }
        default: {
            const int stride = m.family == kSamples ? kSampleStride : kBinStride;
            const double* e = d.table.data() + m.table_begin * stride;
            for (long j = 0; j + 1 < m.table_count; ++j) {
                w = std::min(w, e[(j + 1) * stride] - e[j * stride]);
            }
            break;
        }
        }
        width = std::min(width, w);
    }
    return width;
}

}  // namespace population
}  // namespace quenlite
