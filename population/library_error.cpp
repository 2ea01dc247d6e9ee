// The map of the library's own error of qsca, and its reading over a
// population's radii.
//
// For x far below 1 and m close to 1 the scattering efficiency scales as
// x^4 |m - 1|^2, while the single-precision series carries rounding noise
// of the size of its own coefficients: qsca (and with it g, and qext of a
// lossless sphere) loses its digits, up to a factor 16 too large at
// x = 1e-6 and m = 0.9999. The library keeps these bits (they are its
// defined arithmetic's); the map says how far off they are.
#include "library_error.h"

#include "elementary.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstddef>

namespace quenlite {
namespace population {

namespace {

constexpr double kPi = 0x1.921fb54442d18p+1;  // 3.14159265358979311600

// The largest relative error of qsca measured against the exact series
// over tests/reference/accuracy_map.txt at each point of a half-decade
// grid, log10 x = -6, -5.5, ..., 0 (rows) by log10 |m - 1| = -4, -3.5,
// ..., 0 (columns), the worst of both signs of m - 1, lossless or with
// Im m = 1e-3, rounded up to two digits
// (tests/reference/accuracy_map_report.py --bounds prints them). The
// Python package's single-sphere warning reads the same table.
constexpr int kSizes = 13;
constexpr int kDistances = 9;
constexpr double kQscaBounds[kSizes][kDistances] = {
    {16, 2.2, 0.42, 0.11, 0.032, 0.0096, 0.0031, 0.0011, 0.0004},
    {0.83, 0.2, 0.054, 0.017, 0.0051, 0.0016, 0.00051, 0.00017, 6.7e-05},
    {0.051, 0.016, 0.005, 0.0016, 0.00049, 0.00016, 5e-05, 1.7e-05, 6.6e-06},
    {0.00061, 0.00039, 5.9e-05, 4.9e-05, 1.3e-05, 2.6e-06, 1.1e-06, 1.8e-07, 1.9e-08},
    {0.0005, 0.00029, 5.7e-05, 1.5e-05, 4.6e-06, 2.3e-06, 1.6e-06, 5.1e-07, 2.1e-07},
    {0.0025, 0.00039, 0.00019, 3.9e-05, 2.6e-05, 6e-06, 1.8e-06, 4.7e-07, 1.5e-07},
    {0.0012, 0.0007, 9.2e-05, 5e-05, 2.7e-05, 6.3e-06, 2e-06, 3.6e-07, 4.2e-07},
    {0.0022, 0.00054, 9.8e-05, 4.1e-05, 9.7e-06, 4.1e-06, 2.7e-06, 6e-07, 3.4e-07},
    {0.00093, 0.00018, 0.00011, 3.3e-05, 6.6e-06, 4.5e-06, 2.5e-06, 4.1e-07, 4.1e-07},
    {0.0017, 0.00045, 0.00019, 3.6e-05, 2.9e-05, 8.3e-06, 2.2e-06, 3.5e-07, 7.6e-08},
    {0.00091, 0.00022, 6.4e-05, 2.4e-05, 6.9e-06, 4.3e-06, 7.5e-07, 2.4e-07, 3.5e-07},
    {0.00037, 0.00036, 0.00016, 2.5e-05, 2.1e-05, 6.1e-06, 6.9e-07, 2.8e-07, 2.4e-07},
    {0.00042, 0.00036, 0.00016, 2.1e-05, 1.3e-05, 4.4e-06, 2.5e-06, 4.4e-07, 3.4e-07},
};
constexpr double kFirstLogSize = -6.0;
constexpr double kFirstLogDistance = -4.0;
constexpr double kLogStep = 0.5;
constexpr double kFirstDistance = 1e-4;
// The map's points are floats a little below their powers of ten: a
// value within this relative slack (1e-6) of a grid point counts as on it.
constexpr double kSlack = 1e-6;
constexpr double kMapEnd = 1.0 + kSlack;

// A population's volume density is sampled at this many radii, and a
// radius carries weight above this share of the largest sample.
constexpr int kDensitySamples = 64;
constexpr double kCarriedShare = 1e-3;

// The cell between grid points (first, first + 0.5, ..., `points` of them)
// that holds log10 v, a value within the slack below a point counting as
// on it; values beyond either end go to the end cell.
int cell_of(double log10_v, double first, int points)
{
    const double c = std::floor((log10_v - first) / kLogStep + kSlack);
    return c < 0.0 ? 0 : c > double(points - 2) ? points - 2 : int(c);
}

// |m - 1| by the correctly rounded square root, not hypot, whose last bit
// differs between C libraries.
double distance_from_one(double m_re, double m_im)
{
    const double re = m_re - 1.0;
    return std::sqrt(re * re + m_im * m_im);
}

}  // namespace

double qsca_error_bound(double x_lo, double x_hi, double m_re, double m_im)
{
    const double d = distance_from_one(m_re, m_im);
    if (!(x_lo <= kMapEnd) || !(x_hi >= x_lo) || !(d <= kMapEnd)) {
        return 0.0;
    }
    const int i_lo = x_lo > 0.0 ? cell_of(std::log10(x_lo), kFirstLogSize, kSizes) : 0;
    const int i_hi = x_hi <= 1.0 ? cell_of(std::log10(x_hi), kFirstLogSize, kSizes) : kSizes - 2;
    // Below the map the noise stays while qsca falls as |m - 1|^2.
    const bool below = d < kFirstDistance * (1.0 - kSlack);
    const double growth = below ? (kFirstDistance / d) * (kFirstDistance / d) : 0.0;
    const int j = below ? 0 : cell_of(std::log10(d), kFirstLogDistance, kDistances);
    double worst = 0.0;
    for (int i = i_lo; i <= i_hi; ++i) {
        const double* a = kQscaBounds[i];
        const double* b = kQscaBounds[i + 1];
        const double bound = below ? std::max(a[0], b[0]) * growth
                                   : std::max(std::max(a[j], b[j]), std::max(a[j + 1], b[j + 1]));
        worst = std::max(worst, bound);
    }
    return worst;
}

double library_error(const Request& request, long w, double r_low, double r_high)
{
    const double k = 2.0 * kPi * request.medium / request.wavelengths[std::size_t(w)];
    const double x_low = k * r_low;
    if (!(r_low > 0.0) || !(r_high >= r_low) || !(r_high <= DBL_MAX) || !(x_low <= kMapEnd)) {
        return 0.0;
    }
    // The radii r_low e^(span u) for u evenly in [0, 1]; the volume density
    // is formed relative to r_low, so that it neither overflows nor
    // underflows for radii far from 1.
    const double t_low = log_d(r_low);
    const double span = log_d(r_high / r_low);
    double t[kDensitySamples], scale[kDensitySamples], weight[kDensitySamples];
    for (int i = 0; i < kDensitySamples; ++i) {
        const double u = double(i) / double(kDensitySamples - 1);
        t[i] = t_low + span * u;
        scale[i] = exp_d(span * u);
    }
    double worst = 0.0;
    for (const Component* c : request.components) {
        if (c->fraction == 0.0 || c->coating != 0) {
            continue;
        }
        // The index in float, as the component's spheres are computed.
        const std::size_t mi = c->m_re.size() == 1 ? 0 : std::size_t(w);
        const double m_re = double(static_cast<float>(c->m_re[mi] / request.medium));
        const double m_im = double(static_cast<float>(c->m_im[mi] / request.medium));
        if (!(distance_from_one(m_re, m_im) <= kMapEnd)) {
            continue;  // an index outside the map needs no density
        }
        // r n(r) r^2 / r_low^2: the volume density up to a constant.
        log_radius_density(c->distribution, t, kDensitySamples, weight);
        double peak = 0.0;
        for (int i = 0; i < kDensitySamples; ++i) {
            weight[i] *= scale[i] * scale[i];
            peak = std::max(peak, weight[i]);
        }
        if (!(peak > 0.0)) {
            continue;
        }
        const double carried = kCarriedShare * peak;
        int first = 0, last = kDensitySamples - 1;
        while (first < last && !(weight[first] > carried)) {
            ++first;
        }
        while (last > first && !(weight[last] > carried)) {
            --last;
        }
        worst = std::max(worst, qsca_error_bound(x_low * scale[first], x_low * scale[last], m_re, m_im));
    }
    return worst <= DBL_MAX ? worst : DBL_MAX;
}

}  // namespace population
}  // namespace quenlite
