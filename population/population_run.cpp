// One population request, wavelength by wavelength and component by
// component: the reachable range of radii, the efficiency group and, when
// asked for, the angular group, their tails, and the quantities the result
// reports with their errors.
#include "request.h"

#include "batch_run.h"
#include "fp_environment.h"
#include "worker_threads.h"
#include "elementary.h"
#include "gauss_legendre.h"
#include "groups.h"
#include "library_error.h"
#include "quenlite_population.h"
#include "simd/dispatch.h"
#include "layered_series.h"
#include "series/term_counts.h"
#include "sphere_series.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <initializer_list>
#include <limits>
#include <cstdlib>
#include <new>

namespace quenlite {
namespace population {

namespace {

constexpr double kPi = 0x1.921fb54442d18p+1;
constexpr double kInfinity = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Error-estimate calibration, from dense reference integrations of lossless
// and absorbing populations (tests/population): the root-sum-square of the
// panels' differences is taken once, and the rounding noise twice.
constexpr double kSpreadFactor = 2.0;
constexpr double kNoiseFactor = 2.0;
// Initial panels: at most this wide in size parameter, so that the first
// estimates sample the ripple of the efficiencies everywhere, and at most
// half the density's width in ln r (and 0.5).
constexpr double kPanelSizeParameter = 1.0;
constexpr double kPanelLogRadius = 0.5;
// The tails are first cut where they hold this fraction of rtol of the
// weighted moment; a tail bound above this share of a quantity's allowed
// error widens the range.
constexpr double kFirstTailFraction = 1e-3;
// The default tolerance of c_back and the lidar ratio (with rtol above it,
// rtol).
constexpr double kDefaultBackTolerance = 3e-3;
constexpr double kTailShare = 0.25;
constexpr int kWidenings = 8;
// Storage a result may take, in doubles (2 GiB).
constexpr double kResultDoubles = 268435456.0;

int sequences_of(const Request& r) { return r.expansion ? 6 : 1; }

// Each quantity's values per wavelength.
void result_sizes(const Request& r, long* size)
{
    for (int q = 0; q < kQuantityCount; ++q) {
        size[q] = 0;
    }
    for (int q : {QUENLITE_C_EXT, QUENLITE_C_SCA, QUENLITE_C_ABS, QUENLITE_C_BACK, QUENLITE_SSA, QUENLITE_G,
                  QUENLITE_LIDAR_RATIO, QUENLITE_VOLUME, QUENLITE_AREA, QUENLITE_C_ABS_FLOOR,
                  QUENLITE_SPHERES_EVALUATED, QUENLITE_R_LOW, QUENLITE_R_HIGH, QUENLITE_LIBRARY_ERROR}) {
        size[q] = 1;
    }
    const long angles = long(r.angles.size());
    for (int q : {QUENLITE_F11, QUENLITE_F12, QUENLITE_F33, QUENLITE_F34}) {
        size[q] = angles;
    }
    size[QUENLITE_MOMENTS] = r.moments;
    if (r.expansion) {
        for (int q = QUENLITE_ALPHA1; q <= QUENLITE_BETA2; ++q) {
            size[q] = r.moments;
        }
    }
}

// The largest size parameter the library accepts for index m: the term
// limit grows with x, so the accepted sizes are an interval, found by
// bisection on the floats. 0 when no size is accepted.
float largest_size(float m_re, float m_im)
{
    SeriesRequest req;
    const CSingle m = Complex(m_re, m_im);
    float lo = kMinSize;
    if (batch::accept_sphere(lo, m, 2u, &req) != 0) {
        return 0.0f;
    }
    float hi = 4096.0f;  // beyond the term limit for every index
    while (std::nextafter(lo, hi) < hi) {
        const float mid = static_cast<float>(0.5 * (double(lo) + double(hi)));
        if (mid <= lo || mid >= hi) {
            break;
        }
        (batch::accept_sphere(mid, m, 2u, &req) == 0 ? lo : hi) = mid;
    }
    return lo;
}

// The series length the library uses at size parameter x.
long series_length(float x) { return long(term_counts(x, CSingle{0.0f, 0.0f}).nstop); }

// The largest size parameter whose series has at most `terms` terms (the
// count grows with x), by bisection on the floats.
float largest_size_within(long terms)
{
    float lo = kMinSize;
    float hi = 4096.0f;
    while (std::nextafter(lo, hi) < hi) {
        const float mid = static_cast<float>(0.5 * (double(lo) + double(hi)));
        if (mid <= lo || mid >= hi) {
            break;
        }
        const bool fits = series_length(mid) <= terms;
        (fits ? lo : hi) = mid;
    }
    return lo;
}

// The radii one component's spheres may take at wavelength k: from the
// smallest size parameter the library computes to the largest.
struct Reach {
    double floor;  // radius of x = 1e-6 (a little above, so that the float x is accepted)
    double top;    // radius of the largest accepted x
};

Reach reach_of(double k, float m_re, float m_im)
{
    const double smallest = double(kMinSize) * (1.0 + 0x1p-20);
    const double largest = double(largest_size(m_re, m_im)) * (1.0 - 0x1p-20);
    return Reach{smallest / k, largest / k};
}


// The reach of coated particles: the layered series' limit on its chains,
// max(N, |m| x) + 16 orders for the larger index, and the homogeneous term
// limit on N, which the angular functions' tables cover.
Reach coated_reach(double k, double index_modulus)
{
    float lo = kMinSize, hi = 4096.0f;
    const double orders = double(batch::kMaxLayeredOrders) - 16.0;
    while (std::nextafter(lo, hi) < hi) {
        const float mid = static_cast<float>(0.5 * (double(lo) + double(hi)));
        if (mid <= lo || mid >= hi) {
            break;
        }
        const long n = series_length(mid);
        const bool fits = n + 16 <= NMXX && index_modulus * double(mid) <= orders;
        (fits ? lo : hi) = mid;
    }
    return Reach{double(kMinSize) * (1.0 + 0x1p-20) / k, double(lo) * (1.0 - 0x1p-20) / k};
}

// Panel edges in t over [lo, hi]: steps of at most kPanelSizeParameter in
// size parameter and the density's width in ln r, with an edge at every
// breakpoint of the density.
bool initial_edges(const Distribution& d, double k, double lo, double hi, Buffer<double>& edges)
{
    const double width = log_width(d);
    const double cap = std::min(kPanelLogRadius, std::max(0.5 * width, 1e-3));
    const double t_lo = log_d(lo), t_hi = log_d(hi);
    edges.clear();
    double t = t_lo;
    if (!edges.push_back(t)) {
        return false;
    }
    while (t < t_hi) {
        const double step = std::min(cap, kPanelSizeParameter / (k * exp_d(t)));
        t = t + step < t_hi ? t + step : t_hi;
        if (!edges.push_back(t)) {
            return false;
        }
    }
    const long inner = breakpoints(d, lo, hi, nullptr, 0);
    if (inner > 0) {
        Buffer<double> radii;
        if (!radii.resize(std::size_t(inner))) {
            return false;
        }
        breakpoints(d, lo, hi, radii.data(), inner);
        for (long i = 0; i < inner; ++i) {
            if (!edges.push_back(log_d(radii[std::size_t(i)]))) {
                return false;
            }
        }
        std::sort(edges.begin(), edges.end());
        edges.resize(std::size_t(std::unique(edges.begin(), edges.end()) - edges.begin()));
    }
    return true;
}

// The part of <r^k> beyond [lo, hi] (absolute masses), per side.
void tail_masses(const Distribution& d, double k, double lo, double hi, double* below, double* above)
{
    *below = lo > 0.0 ? partial_moment(d, k, 0.0, lo) : 0.0;
    *above = hi < kInfinity ? partial_moment(d, k, hi, kInfinity) : 0.0;
}

// The range [lo, hi] of the weighted moments `exponents` at fraction, with
// the reach's limits: OUT_OF_REACH when more than a small share of a moment
// lies where the library computes no sphere.
int range_of(const Distribution& d, const double* exponents, int count, double fraction, double rtol, double k,
             const Reach& reach, double* lo, double* hi, char* message, std::size_t message_size)
{
    *lo = kInfinity;
    *hi = 0.0;
    for (int i = 0; i < count; ++i) {
        double a = 0.0, b = 0.0;
        cut_points(d, exponents[i], fraction, &a, &b);
        *lo = std::min(*lo, a);
        *hi = std::max(*hi, b);
    }
    for (int i = 0; i < count; ++i) {
        const double total = moment(d, exponents[i]);
        // A share is 1 where the whole range lies past the limit (its
        // moments may underflow to 0 / 0 there).
        if (*hi > reach.top) {
            const double beyond = *lo >= reach.top ? 1.0 : partial_moment(d, exponents[i], reach.top, kInfinity) / total;
            if (!(beyond <= 0.1 * rtol)) {
                std::snprintf(message, message_size,
                              "the population needs spheres up to radius %.6g (size parameter %.6g), but the "
                              "library computes size parameters up to %.6g here (radius %.6g): %.3g of <r^%g> lies "
                              "beyond",
                              *hi, k * *hi, k * reach.top, reach.top, beyond, exponents[i]);
                return QUENLITE_POPULATION_OUT_OF_REACH;
            }
        }
        if (*lo < reach.floor) {
            const double below = *hi <= reach.floor ? 1.0 : partial_moment(d, exponents[i], 0.0, reach.floor) / total;
            if (!(below <= 0.5)) {
                std::snprintf(message, message_size,
                              "the population lies below the smallest size parameter the library computes "
                              "(1e-6, radius %.6g here): %.3g of <r^%g> lies below it",
                              reach.floor, below, exponents[i]);
                return QUENLITE_POPULATION_OUT_OF_REACH;
            }
        }
    }
    *lo = std::max(*lo, reach.floor);
    *hi = std::min(*hi, reach.top);
    if (!(*lo < *hi)) {
        std::snprintf(message, message_size,
                      "the population's radii %.6g ... %.6g lie outside what the library computes here", *lo, *hi);
        return QUENLITE_POPULATION_OUT_OF_REACH;
    }
    return 0;
}

// What one group's integration over one component gives.
struct GroupOutcome {
    Buffer<double> total;
    Buffer<double> error;
    long spheres = 0;
    double lo = 0, hi = 0;
    int status = 0;
};

// Integrates group over [lo, hi], widening the range while the tails'
// bound takes more than kTailShare of a quantity's allowed error.
// exponent[q] is quantity q's tail weight r^k.
// The status of integrate_group when the range must grow above rule_top,
// the largest radius the group's angular rule is exact for; out.hi then
// holds the radius wanted.
constexpr int kBeyondRule = -2;

int integrate_group(const Distribution& d, const Group& group, const double* exponent, double k, double rtol,
                    const Reach& reach, double rule_top, double lo, double hi, long budget, GroupOutcome& out,
                    char* message, std::size_t message_size)
{
    const int nq = group.quantities;
    Integration in;
    Buffer<double> edges, below, above;
    if (!below.resize(std::size_t(nq)) || !above.resize(std::size_t(nq))) {
        return QUENLITE_POPULATION_NO_MEMORY;
    }
    if (!initial_edges(d, k, lo, hi, edges)) {
        return QUENLITE_POPULATION_NO_MEMORY;
    }
    if (long(edges.size() - 1) * group.spheres_per_panel > budget) {
        std::snprintf(message, message_size, "the first panels alone need %ld spheres, more than the budget of %ld",
                      long(edges.size() - 1) * group.spheres_per_panel, budget);
        // Nothing was integrated: no estimate to report.
        if (!out.total.resize(std::size_t(nq)) || !out.error.resize(std::size_t(nq))) {
            return QUENLITE_POPULATION_NO_MEMORY;
        }
        for (int q = 0; q < nq; ++q) {
            out.total[std::size_t(q)] = out.error[std::size_t(q)] = kNaN;
        }
        out.spheres = 0;
        out.lo = lo;
        out.hi = hi;
        return QUENLITE_POPULATION_NOT_CONVERGED;
    }
    int status = add_panels(in, group, edges.data(), long(edges.size()));
    if (status != 0) {
        return status;
    }
    const RefinementRule rule{kSpreadFactor, kNoiseFactor, std::max(log_width(d), 1e-3), k, budget, kTailShare};
    double fraction = rtol * kFirstTailFraction;
    Estimate est;
    for (int widening = 0;; ++widening) {
        for (int q = 0; q < nq; ++q) {
            tail_masses(d, exponent[q], lo, hi, &below[std::size_t(q)], &above[std::size_t(q)]);
        }
        status = refine(in, group, rule, Tails{below.data(), above.data()}, est);
        if (status != 0 && status != QUENLITE_POPULATION_NOT_CONVERGED && status != kTailsTooLarge) {
            return status;
        }
        // Which sides' tails hold too much?
        bool widen_low = false, widen_high = false;
        const std::size_t last = std::size_t(in.panels - 1) * std::size_t(nq);
        for (int q = 0; q < nq; ++q) {
            const double limit = kTailShare * est.allowed[std::size_t(q)];
            widen_low |= 2.0 * in.tail_ratio[std::size_t(q)] * below[std::size_t(q)] > limit;
            widen_high |= 2.0 * in.tail_ratio[last + std::size_t(q)] * above[std::size_t(q)] > limit;
        }
        widen_low &= lo > reach.floor;
        widen_high &= hi < reach.top;
        double s_lo = 0.0, s_hi = 0.0;
        support(d, &s_lo, &s_hi);
        widen_low &= lo > s_lo;
        widen_high &= hi < s_hi;
        if ((!widen_low && !widen_high) || widening == kWidenings || status == QUENLITE_POPULATION_NOT_CONVERGED) {
            break;
        }
        fraction /= 64.0;
        double new_lo = lo, new_hi = hi;
        for (int q = 0; q < nq; ++q) {
            double a = 0.0, b = 0.0;
            cut_points(d, exponent[q], fraction, &a, &b);
            new_lo = std::min(new_lo, std::max(a, reach.floor));
            new_hi = std::max(new_hi, std::min(b, reach.top));
        }
        if (!(widen_low && new_lo < lo) && !(widen_high && new_hi > hi)) {
            if (status == kTailsTooLarge) {
                continue;  // a smaller fraction may move the cuts yet
            }
            break;
        }
        if (widen_low && new_lo < lo) {
            if (!initial_edges(d, k, new_lo, lo, edges)) {
                return QUENLITE_POPULATION_NO_MEMORY;
            }
            edges[edges.size() - 1] = in.lo[0];
            if ((status = add_panels(in, group, edges.data(), long(edges.size()))) != 0) {
                return status;
            }
            lo = new_lo;
        }
        if (widen_high && new_hi > rule_top) {
            out.hi = new_hi;
            return kBeyondRule;
        }
        if (widen_high && new_hi > hi) {
            if (!initial_edges(d, k, hi, new_hi, edges)) {
                return QUENLITE_POPULATION_NO_MEMORY;
            }
            edges[0] = in.hi[std::size_t(in.panels - 1)];
            if ((status = add_panels(in, group, edges.data(), long(edges.size()))) != 0) {
                return status;
            }
            hi = new_hi;
        }
    }
    if (status == kTailsTooLarge) {
        // The range cannot be widened enough (the library's reach or the
        // widenings allowed).
        status = QUENLITE_POPULATION_NOT_CONVERGED;
    }
    out.total = static_cast<Buffer<double>&&>(est.total);
    out.error = static_cast<Buffer<double>&&>(est.error);
    out.spheres = in.spheres;
    out.lo = lo;
    out.hi = hi;
    if (status == QUENLITE_POPULATION_NOT_CONVERGED) {
        char name[96];
        group.describe(group.context, est.worst, name, sizeof name);
        std::snprintf(message, message_size, "after %ld sphere evaluations the error estimate of %s stays %.3g times "
                      "above what the tolerance allows", in.spheres, name, est.ratio[std::size_t(est.worst)]);
    }
    return status;
}

// Everything one wavelength accumulates over its components.
struct WavelengthSums {
    double scalar_total[kEfficiencyQuantities] = {};
    double scalar_error[kEfficiencyQuantities] = {};
    Buffer<double> angular_total;
    Buffer<double> angular_error;
    double volume = 0, area = 0;
    long spheres = 0;
    double r_low = kInfinity, r_high = 0;
    bool lossless = true;
    int status = 0;
};

// The cosines of the requested angles.
bool angle_cosines(const Request& r, Buffer<double>& mu)
{
    if (!mu.resize(r.angles.size())) {
        return false;
    }
    for (std::size_t a = 0; a < r.angles.size(); ++a) {
        mu[a] = cos_degrees(r.angles[a]);
    }
    return true;
}

// The storage of a ladder of Gauss-Legendre rules.
struct Ladder {
    Buffer<double> values;  // each rule's mu (half + angles), weights and sin^2, one rule after another
    Buffer<HalfRule> rules;
    Buffer<long> most_terms;
    ProjectionTable* tables = nullptr;  // count of them, or null
    long count = 0;
    RuleLadder view{nullptr, nullptr, nullptr, 0};
    Ladder() = default;
    Ladder(const Ladder&) = delete;
    Ladder& operator=(const Ladder&) = delete;
    ~Ladder() { release_tables(); }
    void release_tables()
    {
        for (long i = 0; tables && i < count; ++i) {
            tables[i].~ProjectionTable();
        }
        std::free(tables);
        tables = nullptr;
    }
};

// The projection tables may take this many doubles in all (256 MiB);
// beyond, the basis functions are formed by recurrence for each
// projection.
constexpr double kTableDoubles = 33554432.0;

// Rules for series of smallest ... largest terms and `moments` moments:
// orders N + moments/2 + 2 (even) for N rising by about 6 % a step (at
// least 8), the last exact for the largest. A rung of top's order copies
// top (weights already times 2 pi) in place of computing it again.
bool build_ladder(long smallest, long largest, long moments, bool expansion, const Buffer<double>& angle_mu,
                  const HalfRule& top, Ladder& ladder)
{
    Buffer<long> terms;
    for (long n = smallest < 1 ? 1 : smallest;; ) {
        if (!terms.push_back(n < largest ? n : largest)) {
            return false;
        }
        if (n >= largest) {
            break;
        }
        const long step = n / 16 > 8 ? n / 16 : 8;
        n += step;
    }
    std::size_t doubles = 0;
    for (long n : terms) {
        long order = n + moments / 2 + 2;
        order += order & 1;
        doubles += std::size_t(order / 2) * 3 + angle_mu.size();
    }
    if (!ladder.values.resize(doubles) || !ladder.rules.resize(terms.size()) ||
        !ladder.most_terms.resize(terms.size())) {
        return false;
    }
    Buffer<double> mu, w, sin2;
    std::size_t at = 0;
    for (std::size_t i = 0; i < terms.size(); ++i) {
        long order = terms[i] + moments / 2 + 2;
        order += order & 1;
        const long half = order / 2;
        double* rule_mu = ladder.values.data() + at;
        double* rule_w = rule_mu + half + long(angle_mu.size());
        double* rule_sin2 = rule_w + half;
        if (half == top.half) {
            std::copy(top.mu, top.mu + half, rule_mu);
            std::copy(top.w, top.w + half, rule_w);
            std::copy(top.sin2, top.sin2 + half, rule_sin2);
        } else {
            if (!gauss_legendre_half(order, mu, w, sin2)) {
                return false;
            }
            for (long j = 0; j < half; ++j) {
                rule_mu[j] = mu[std::size_t(j)];
                rule_w[j] = 2.0 * kPi * w[std::size_t(j)];
                rule_sin2[j] = sin2[std::size_t(j)];
            }
        }
        for (std::size_t a = 0; a < angle_mu.size(); ++a) {
            rule_mu[half + long(a)] = angle_mu[a];
        }
        ladder.rules[i] = HalfRule{rule_mu, rule_w, rule_sin2, half};
        ladder.most_terms[i] = terms[i];
        at += std::size_t(half) * 3 + angle_mu.size();
    }
    ladder.release_tables();
    ladder.count = long(terms.size());
    double table_total = 0.0;
    for (std::size_t i = 0; i < terms.size(); ++i) {
        table_total += table_doubles(ladder.rules[i].half, moments, expansion);
    }
    if (table_total <= kTableDoubles) {
        ladder.tables = static_cast<ProjectionTable*>(std::malloc(terms.size() * sizeof(ProjectionTable)));
        if (ladder.tables == nullptr) {
            return false;
        }
        for (std::size_t i = 0; i < terms.size(); ++i) {
            new (&ladder.tables[i]) ProjectionTable();
        }
        for (std::size_t i = 0; i < terms.size(); ++i) {
            if (!make_table(ladder.rules[i], moments, expansion, ladder.tables[i])) {
                return false;
            }
        }
    } else {
        ladder.count = 0;
    }
    ladder.view = RuleLadder{ladder.rules.data(), ladder.most_terms.data(), ladder.tables, long(terms.size())};
    return true;
}

// Integrates one component at one wavelength into sums.
int component_at(const Request& req, const Component& c, double fraction, long w, double rtol_back, int threads,
                 const Buffer<double>& angle_mu, WavelengthSums& sums, char* message, std::size_t message_size)
{
    const double wavelength = req.wavelengths[std::size_t(w)];
    const double k = 2.0 * kPi * req.medium / wavelength;
    const std::size_t mi = c.m_re.size() == 1 ? 0 : std::size_t(w);
    const float m_re = static_cast<float>(c.m_re[mi] / req.medium);
    const float m_im = static_cast<float>(c.m_im[mi] / req.medium);
    const Distribution& d = c.distribution;
    Spheres spheres{&d, k, m_re, m_im, threads, active_code_path()};
    if (c.coating != 0) {
        spheres.build = c.coating == QUENLITE_CORE_VOLUME_FRACTION ? Build::core_volume_fraction
                                                                   : Build::shell_thickness;
        spheres.build_value = c.coating_value;
        spheres.shell_re = c.m_re[mi] / req.medium;
        spheres.shell_im = c.m_im[mi] / req.medium;
        spheres.core_re = c.core_re[mi] / req.medium;
        spheres.core_im = c.core_im[mi] / req.medium;
    }
    sums.lossless = sums.lossless && m_im == 0.0f && (c.coating == 0 || spheres.core_im == 0.0);
    // |m| by the correctly rounded square root (the C library's hypot
    // differs between platforms in its last bit).
    const double modulus = std::sqrt(std::max(spheres.shell_re * spheres.shell_re + spheres.shell_im * spheres.shell_im,
                                              spheres.core_re * spheres.core_re + spheres.core_im * spheres.core_im));
    const Reach reach = c.coating == 0 ? reach_of(k, m_re, m_im) : coated_reach(k, modulus);
    if (!(reach.top > reach.floor)) {
        std::snprintf(message, message_size, "the library computes no sphere of relative index %.6g%+.6gi",
                      double(m_re), double(m_im));
        return QUENLITE_POPULATION_OUT_OF_REACH;
    }
    const bool angular = req.moments > 0 || !req.angles.empty();
    const long budget = req.max_spheres;
    // The efficiency group.
    EfficiencyGroup eg;
    eg.spheres = spheres;
    eg.rtol = req.rtol;
    eg.rtol_sca = req.moments == 0 && !req.angles.empty() ? 0.25 * req.rtol : req.rtol;
    eg.rtol_back = rtol_back;
    eg.lossless = m_im == 0.0f && (c.coating == 0 || spheres.core_im == 0.0);
    eg.message = message;
    eg.message_size = message_size;
    const double two = 2.0;
    double lo = 0.0, hi = 0.0;
    int status = range_of(d, &two, 1, req.rtol * kFirstTailFraction, req.rtol, k, reach, &lo, &hi, message, message_size);
    if (status != 0) {
        return status;
    }
    const double exponents[kEfficiencyQuantities] = {2, 2, 2, 2, 2};
    GroupOutcome scalar;
    status = integrate_group(d, efficiency_group(eg), exponents, k, req.rtol, reach, kInfinity, lo, hi, budget, scalar,
                             message, message_size);
    if (status != 0 && status != QUENLITE_POPULATION_NOT_CONVERGED) {
        return status;
    }
    int overall = status;
    for (int q = 0; q < kEfficiencyQuantities; ++q) {
        sums.scalar_total[q] += fraction * scalar.total[std::size_t(q)];
        sums.scalar_error[q] += fraction * scalar.error[std::size_t(q)];
    }
    sums.spheres += scalar.spheres;
    sums.r_low = std::min(sums.r_low, scalar.lo);
    sums.r_high = std::max(sums.r_high, scalar.hi);
    sums.volume += fraction * 4.0 / 3.0 * kPi * moment(d, 3.0);
    sums.area += fraction * kPi * moment(d, 2.0);
    if (!angular) {
        return overall;
    }
    // The angular group: its range holds the phase matrix's weights too
    // (r^4 at the forward angles).
    const double weights[2] = {2.0, 4.0};
    status = range_of(d, weights, req.angles.empty() ? 1 : 2, req.rtol * kFirstTailFraction, req.rtol, k, reach, &lo,
                      &hi, message, message_size);
    if (status != 0) {
        return status;
    }
    // The rule is made for the largest sphere of the range; should the
    // tails ask for larger ones, the group starts again with a larger rule.
    GroupOutcome phase;
    AngularGroup ag;
    Buffer<double> mu, weight, sin2;
    Ladder ladder;
    ProjectionTable shared_table;
    long moments = 0;
    for (;;) {
        const long capacity = series_length(static_cast<float>(k * hi));
        // The phase function of a sphere of N terms is a polynomial of degree
        // 2N in mu: moments from 2N + 2 on are exactly 0, and N + L/2 + 2
        // Gauss-Legendre points integrate it times any basis function of degree
        // below L exactly.
        moments = std::min(req.moments, 2 * capacity + 2);
        long order = moments ? capacity + moments / 2 + 2 : 0;
        order += order & 1;
        if (order && !gauss_legendre_half(order, mu, weight, sin2)) {
            return QUENLITE_POPULATION_NO_MEMORY;
        }
        for (double& v : weight) {
            v *= 2.0 * kPi;  // so that the zeroth moment of s11 is the scattering cross section
        }
        const long half = order / 2;
        if (!mu.resize(std::size_t(half) + angle_mu.size())) {
            return QUENLITE_POPULATION_NO_MEMORY;
        }
        for (std::size_t a = 0; a < angle_mu.size(); ++a) {
            mu[std::size_t(half) + a] = angle_mu[a];
        }
        // A ladder of smaller rules where the moments are few against the
        // largest sphere's terms: each sphere is then summed at as few
        // cosines as its own series needs, at the price of projecting it
        // alone.
        ag.ladder = nullptr;
        if (moments && 2 * moments <= capacity) {
            const long smallest = series_length(static_cast<float>(k * lo));
            const HalfRule top{mu.data(), weight.data(), sin2.data(), half};
            if (!build_ladder(smallest, capacity, moments, req.expansion, angle_mu, top, ladder)) {
                return QUENLITE_POPULATION_NO_MEMORY;
            }
            ag.ladder = &ladder.view;
        }
        ag.spheres = spheres;
        ag.rtol = req.rtol;
        ag.rtol_back = rtol_back;
        ag.rule = HalfRule{mu.data(), weight.data(), sin2.data(), half};
        ag.table = nullptr;
        if (moments && ag.ladder == nullptr && table_doubles(half, moments, req.expansion) <= kTableDoubles) {
            if (!make_table(ag.rule, moments, req.expansion, shared_table)) {
                return QUENLITE_POPULATION_NO_MEMORY;
            }
            ag.table = &shared_table;
        }
        ag.angles = long(angle_mu.size());
        ag.scattering = scalar.total[kSca];
        ag.scattering_error = scalar.error[kSca];
        ag.moments = moments;
        ag.expansion = req.expansion;
        ag.capacity = capacity;
        ag.message = message;
        ag.message_size = message_size;
        const Group group = angular_group(ag);
        Buffer<double> exponent;
        if (!exponent.resize(std::size_t(group.quantities))) {
            return QUENLITE_POPULATION_NO_MEMORY;
        }
        for (int q = 0; q < group.quantities; ++q) {
            exponent[std::size_t(q)] = q < 4 * ag.angles ? 4.0 : 2.0;
        }
        // The largest radius whose series fits the rule.
        const double rule_top = std::min(reach.top, double(largest_size_within(capacity)) / k);
        status = integrate_group(d, group, exponent.data(), k, req.rtol, reach, rule_top, lo, hi,
                                 budget - scalar.spheres, phase, message, message_size);
        if (status != kBeyondRule) {
            break;
        }
        hi = std::min(phase.hi, reach.top);
        scalar.spheres += phase.spheres;  // the spheres of the abandoned attempt count against the budget
    }
    if (status != 0 && status != QUENLITE_POPULATION_NOT_CONVERGED) {
        return status;
    }
    overall = overall ? overall : status;
    // Into the request's layout: angles, then each sequence over all the
    // requested moments (those beyond 2N + 2 stay 0).
    const long angles = ag.angles;
    for (long q = 0; q < 4 * angles; ++q) {
        sums.angular_total[std::size_t(q)] += fraction * phase.total[std::size_t(q)];
        sums.angular_error[std::size_t(q)] += fraction * phase.error[std::size_t(q)];
    }
    const int sequences = sequences_of(req);
    for (int s = 0; s < (moments ? sequences : 0); ++s) {
        for (long l = 0; l < moments; ++l) {
            const std::size_t from = std::size_t(4 * angles + s * moments + l);
            const std::size_t to = std::size_t(4 * angles + s * req.moments + l);
            sums.angular_total[to] += fraction * phase.total[from];
            sums.angular_error[to] += fraction * phase.error[from];
        }
    }
    sums.spheres += phase.spheres;
    sums.r_low = std::min(sums.r_low, phase.lo);
    sums.r_high = std::max(sums.r_high, phase.hi);
    return overall;
}

void put(Result& res, int q, long w, long i, double value, double error)
{
    const std::size_t at = std::size_t(w * res.size[q] + i);
    res.values[q][at] = value;
    res.errors[q][at] = error;
}

// The result's quantities at wavelength w from the sums.
void assemble(const Request& req, const WavelengthSums& s, long w, Result& res)
{
    const double* t = s.scalar_total;
    const double* e = s.scalar_error;
    const double ext = t[kExt];
    double absorbed = 0.0, absorbed_error = 0.0;
    if (!s.lossless) {
        // Rounding can make the integral of qext - qsca slightly negative;
        // the truth is not, and it lies within the error of either.
        absorbed = t[kAbs] > 0.0 ? t[kAbs] : 0.0;
        absorbed_error = e[kAbs];
    }
    const double scattered = ext - absorbed;
    const double asymmetry = t[kGsca] / t[kSca];
    put(res, QUENLITE_C_EXT, w, 0, ext, e[kExt]);
    put(res, QUENLITE_C_ABS, w, 0, absorbed, absorbed_error);
    put(res, QUENLITE_C_SCA, w, 0, scattered, e[kExt] + absorbed_error);
    // ssa's error from the relative errors, without ext^2 (which
    // underflows or overflows where ext itself does not).
    // (|ext|: amplifying spheres, with allow_gain, can extinguish less than nothing.)
    const double ext_size = std::fabs(ext);
    put(res, QUENLITE_SSA, w, 0, 1.0 - absorbed / ext,
        absorbed_error / ext_size + absorbed / ext_size * (e[kExt] / ext_size));
    put(res, QUENLITE_C_BACK, w, 0, t[kBack], e[kBack]);
    put(res, QUENLITE_G, w, 0, asymmetry, (e[kGsca] + std::fabs(asymmetry) * e[kSca]) / std::fabs(t[kSca]));
    const double lidar = 4.0 * kPi * ext / t[kBack];
    put(res, QUENLITE_LIDAR_RATIO, w, 0, lidar, std::fabs(lidar) * (e[kExt] / ext_size + e[kBack] / std::fabs(t[kBack])));
    put(res, QUENLITE_VOLUME, w, 0, s.volume, 0.0);
    put(res, QUENLITE_AREA, w, 0, s.area, 0.0);
    put(res, QUENLITE_C_ABS_FLOOR, w, 0, kAbsorptionFloor * ext, 0.0);
    put(res, QUENLITE_SPHERES_EVALUATED, w, 0, double(s.spheres), 0.0);
    put(res, QUENLITE_R_LOW, w, 0, s.r_low, 0.0);
    put(res, QUENLITE_R_HIGH, w, 0, s.r_high, 0.0);
    put(res, QUENLITE_LIBRARY_ERROR, w, 0, library_error(req, w, s.r_low, s.r_high), 0.0);
    const long angles = long(req.angles.size());
    const double* at = s.angular_total.data();
    const double* ae = s.angular_error.data();
    const long base = 4 * angles;
    const double normaliser = req.moments ? at[base] : scattered;
    const double normaliser_error = req.moments ? ae[base] : e[kExt] + absorbed_error;
    const double relative = normaliser_error / std::fabs(normaliser);
    const int elements[4] = {QUENLITE_F11, QUENLITE_F12, QUENLITE_F33, QUENLITE_F34};
    for (int k = 0; k < 4; ++k) {
        for (long a = 0; a < angles; ++a) {
            const double v = 4.0 * kPi * at[k * angles + a] / normaliser;
            put(res, elements[k], w, a, v, 4.0 * kPi * ae[k * angles + a] / std::fabs(normaliser) + std::fabs(v) * relative);
        }
    }
    const long L = req.moments;
    if (!L) {
        return;
    }
    auto chi = [&](int sequence, long l, double* value, double* error) {
        const double v = at[base + sequence * L + l] / normaliser;
        *value = v;
        *error = ae[base + sequence * L + l] / std::fabs(normaliser) + std::fabs(v) * relative;
    };
    for (long l = 0; l < L; ++l) {
        double v, err;
        chi(0, l, &v, &err);
        put(res, QUENLITE_MOMENTS, w, l, v, err);
        if (!req.expansion) {
            continue;
        }
        const double f = double(2 * l + 1);
        put(res, QUENLITE_ALPHA1, w, l, f * v, f * err);
        double plus, plus_err, minus, minus_err;
        chi(1, l, &plus, &plus_err);
        chi(2, l, &minus, &minus_err);
        put(res, QUENLITE_ALPHA2, w, l, f * 0.5 * (plus + minus), f * 0.5 * (plus_err + minus_err));
        put(res, QUENLITE_ALPHA3, w, l, f * 0.5 * (plus - minus), f * 0.5 * (plus_err + minus_err));
        chi(3, l, &v, &err);
        put(res, QUENLITE_ALPHA4, w, l, f * v, f * err);
        chi(4, l, &v, &err);
        put(res, QUENLITE_BETA1, w, l, f * v, f * err);
        chi(5, l, &v, &err);
        put(res, QUENLITE_BETA2, w, l, f * v, f * err);
    }
}

// The first wavelength (by index) of a worker that did not converge, and
// why.
struct Failure {
    long wavelength;
    char message[768];
};

// What the wavelengths of one computation share.
struct Spectrum {
    const Request* request = nullptr;
    Result* result = nullptr;
    double rtol_back = 0.0;
    double fractions = 0.0;
    const Buffer<double>* angle_mu = nullptr;
    int threads = 0;  // each wavelength's
    long count = 0;
    Buffer<Failure> failures;  // one per worker
    std::atomic<long> next{0};
    std::atomic<int> workers{0};
};

// The name of quantity q in messages.
const char* quantity_name(int q)
{
    static const char* const names[] = {
        "",       "c_ext",  "c_sca",  "c_abs",   "c_back", "ssa",    "g",      "the lidar ratio", "F11",
        "F12",    "F33",    "F34",    "a moment", "alpha1", "alpha2", "alpha3", "alpha4",          "beta1",
        "beta2"};
    return q > 0 && q < int(sizeof names / sizeof names[0]) ? names[q] : "a value";
}

// The first quantity (by number) of wavelength w whose value or error is
// not finite, or 0: a wavelength is reported converged only when every
// value is a finite number within its tolerance.
int first_not_finite(const Result& res, long w)
{
    for (int q = 1; q < kQuantityCount; ++q) {
        const long size = res.size[q];
        for (long i = 0; i < size; ++i) {
            const std::size_t at = std::size_t(w * size + i);
            if (!std::isfinite(res.values[q][at]) || !std::isfinite(res.errors[q][at])) {
                return q;
            }
        }
    }
    return 0;
}

// Integrates wavelength w over every component into the result, noting a
// failure in f.
void spectrum_wavelength(Spectrum& s, long w, Failure& f)
{
    const Request& req = *s.request;
    Result& res = *s.result;
    const std::size_t angular = std::size_t(4 * long(req.angles.size()) + sequences_of(req) * req.moments);
    WavelengthSums sums;
    char message[sizeof f.message];
    message[0] = '\0';
    if (!sums.angular_total.resize(angular) || !sums.angular_error.resize(angular)) {
        sums.status = QUENLITE_POPULATION_NO_MEMORY;
        std::snprintf(message, sizeof message, "the working storage could not be obtained");
    }
    for (const Component* c : req.components) {
        if (sums.status == QUENLITE_POPULATION_OUT_OF_REACH || sums.status == QUENLITE_POPULATION_NO_MEMORY) {
            break;
        }
        if (c->fraction == 0.0) {
            continue;
        }
        const int status = component_at(req, *c, c->fraction / s.fractions, w, s.rtol_back, s.threads, *s.angle_mu,
                                        sums, message, sizeof message);
        // A component beyond reach or out of storage outranks one that did
        // not converge.
        if (status != 0 && (sums.status == 0 || sums.status == QUENLITE_POPULATION_NOT_CONVERGED)) {
            sums.status = status;
        }
    }
    if (sums.status == 0 || sums.status == QUENLITE_POPULATION_NOT_CONVERGED) {
        assemble(req, sums, w, res);
        const int q = first_not_finite(res, w);
        if (sums.status == 0 && q != 0) {
            sums.status = QUENLITE_POPULATION_NOT_CONVERGED;
            std::snprintf(message, sizeof message,
                          "%s or its error is not finite (the population scatters too little, or nothing backward, "
                          "for a ratio of its integrals)",
                          quantity_name(q));
        }
    }
    res.status[std::size_t(w)] = sums.status;
    if (sums.status != 0 && (f.wavelength < 0 || w < f.wavelength)) {
        f.wavelength = w;
        std::snprintf(f.message, sizeof f.message, "%s", message);
    }
}

void wavelength_worker(void* context)
{
    Spectrum& s = *static_cast<Spectrum*>(context);
    const DefinedFpEnvironment defined_environment;
    Failure& f = s.failures[std::size_t(s.workers.fetch_add(1))];
    for (;;) {
        const long w = s.next.fetch_add(1);
        if (w >= s.count) {
            return;
        }
        spectrum_wavelength(s, w, f);
    }
}

void nothing(void*) {}

// Call-level checks that need the whole request.
int check_request(const Request& r)
{
    const std::size_t n = r.wavelengths.size();
    if (n == 0) {
        return QUENLITE_ERROR_WAVELENGTH;
    }
    if (r.components.empty()) {
        return QUENLITE_ERROR_NO_COMPONENT;
    }
    if (r.expansion && r.moments == 0) {
        return QUENLITE_ERROR_EXPANSION;
    }
    double fractions = 0.0;
    for (const Component* c : r.components) {
        if (c->m_re.size() != 1 && c->m_re.size() != n) {
            return QUENLITE_ERROR_INDEX_COUNT;
        }
        for (std::size_t i = 0; i < c->m_re.size(); ++i) {
            const double re = c->m_re[i] / r.medium, im = c->m_im[i] / r.medium;
            // The relative index must be a finite float.
            if (!(std::fabs(re) <= 3.0e38) || !(std::fabs(im) <= 3.0e38) || (im < 0.0 && !r.allow_gain)) {
                return QUENLITE_ERROR_INDEX;
            }
            if (c->coating != 0) {
                const double core_re = c->core_re[i] / r.medium, core_im = c->core_im[i] / r.medium;
                if (!(std::fabs(core_re) <= 3.0e38) || !(std::fabs(core_im) <= 3.0e38) ||
                    (core_im < 0.0 && !r.allow_gain)) {
                    return QUENLITE_ERROR_INDEX;
                }
            }
        }
        fractions += c->fraction;
    }
    if (!(fractions > 0.0) || !(fractions < kInfinity)) {
        return QUENLITE_ERROR_FRACTION;
    }
    return 0;
}

}  // namespace

void clear_result(Result& r)
{
    r.wavelengths = 0;
    for (int q = 0; q < kQuantityCount; ++q) {
        r.values[q].clear();
        r.errors[q].clear();
        r.size[q] = 0;
    }
    r.status.clear();
    r.message[0] = '\0';
}

int compute(const Request& req, Result& res)
{
    clear_result(res);
    const int invalid = check_request(req);
    if (invalid != 0) {
        return invalid;
    }
    const long n = long(req.wavelengths.size());
    long size[kQuantityCount];
    result_sizes(req, size);
    double doubles = 0.0;
    for (int q = 0; q < kQuantityCount; ++q) {
        doubles += 2.0 * double(size[q]) * double(n);
    }
    if (doubles > kResultDoubles) {
        return QUENLITE_ERROR_NO_MEMORY;
    }
    for (int q = 0; q < kQuantityCount; ++q) {
        const std::size_t count = std::size_t(size[q] * n);
        if (!res.values[q].resize(count) || !res.errors[q].resize(count)) {
            clear_result(res);
            return QUENLITE_ERROR_NO_MEMORY;
        }
        std::fill(res.values[q].begin(), res.values[q].end(), kNaN);
        std::fill(res.errors[q].begin(), res.errors[q].end(), kNaN);
        res.size[q] = size[q];
    }
    if (!res.status.resize(std::size_t(n))) {
        clear_result(res);
        return QUENLITE_ERROR_NO_MEMORY;
    }
    res.wavelengths = n;
    const double rtol_back = req.rtol_back > 0.0 ? req.rtol_back : std::max(req.rtol, kDefaultBackTolerance);
    double fractions = 0.0;
    for (const Component* c : req.components) {
        fractions += c->fraction;
    }
    Buffer<double> angle_mu;
    if (!angle_cosines(req, angle_mu)) {
        clear_result(res);
        return QUENLITE_ERROR_NO_MEMORY;
    }
    Spectrum spectrum;
    spectrum.request = &req;
    spectrum.result = &res;
    spectrum.rtol_back = rtol_back;
    spectrum.fractions = fractions;
    spectrum.angle_mu = &angle_mu;
    spectrum.threads = req.threads;
    spectrum.count = n;
    // A spectrum is shared out a wavelength to each worker, each
    // integrating its wavelength on its own thread; a single wavelength
    // uses the threads itself. Either way a wavelength's bits are the same.
    int workers = req.threads == 1 ? 1 : batch::worker_cap(req.threads);
    workers = long(workers) > n ? int(n) : workers;
    if (n > 1 && workers > 1) {
        spectrum.threads = 1;
        if (!spectrum.failures.resize(std::size_t(workers))) {
            clear_result(res);
            return QUENLITE_ERROR_NO_MEMORY;
        }
        for (Failure& f : spectrum.failures) {
            f.wavelength = -1;
        }
        batch::run_workers(workers, nothing, wavelength_worker, &spectrum);
    } else {
        if (!spectrum.failures.resize(1)) {
            clear_result(res);
            return QUENLITE_ERROR_NO_MEMORY;
        }
        spectrum.failures[0].wavelength = -1;
        spectrum.workers.store(1);
        for (long w = 0; w < n; ++w) {
            spectrum_wavelength(spectrum, w, spectrum.failures[0]);
        }
    }
    long failed = 0;
    long first = -1;
    for (const Failure& f : spectrum.failures) {
        if (f.wavelength >= 0 && (first < 0 || f.wavelength < first)) {
            first = f.wavelength;
            std::snprintf(res.message, sizeof res.message, "wavelength %.6g: %s", req.wavelengths[std::size_t(first)],
                          f.message);
        }
    }
    for (long w = 0; w < n; ++w) {
        failed += res.status[std::size_t(w)] != 0;
    }
    return failed > 2147483647L ? 2147483647 : int(failed);
}

}  // namespace population
}  // namespace quenlite
