// Size distributions: moments against closed forms evaluated by mpmath
// (distribution_reference.txt, from make_distribution_reference.py), cut
// points against an independent quadrature of the density, samples and
// bins against hand-computed numbers, and every refused parameter.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "distribution.h"
#include "elementary.h"
#include "quenlite_population.h"
#include "status_texts.h"

namespace qp = quenlite::population;

namespace {

const double kInf = INFINITY;

qp::Distribution one_mode(int family, std::vector<double> p, double r_min = 0, double r_max = kInf)
{
    qp::Distribution d;
    const int status = qp::add_mode(d, family, p.data(), static_cast<int>(p.size()), r_min, r_max, 1.0);
    EXPECT_EQ(status, 0) << "family " << family;
    return d;
}

double relative(double a, double b) { return std::abs(a - b) / std::abs(b); }

// The integral of e^(k t) r n(r) over [t0, t1] by 4000 panels of the
// 8-point Gauss-Legendre rule in t = ln r: independent of the closed forms.
double quadrature_moment(const qp::Distribution& d, double k, double t0, double t1)
{
    static const double x[4] = {0.1834346424956498, 0.5255324099163290, 0.7966664774136267, 0.9602898564975363};
    static const double w[4] = {0.3626837833783620, 0.3137066458778873, 0.2223810344533745, 0.1012285362903763};
    const int panels = 4000;
    const double half = (t1 - t0) / (2.0 * panels);
    double sum = 0;
    for (int i = 0; i < panels; ++i) {
        const double c = t0 + (2 * i + 1) * half;
        for (int j = 0; j < 4; ++j) {
            for (int side = -1; side <= 1; side += 2) {
                const double t = c + side * half * x[j];
                double density;
                qp::log_radius_density(d, &t, 1, &density);
                sum += w[j] * density * std::exp(k * t);
            }
        }
    }
    return sum * half;
}

}  // namespace

// Every family, truncated and not, k from -2 to 8 with fractional orders:
// the closed forms carried in logarithms agree with mpmath's to 3e-13. The
// worst row is lognormal(1e-300, 1.5): ln <r^k> holds k ln r_median, whose
// rounding (690 ulps of 1) the exponential carries into the moment.
TEST(distribution_test, moments_match_their_closed_forms)
{
    FILE* file = std::fopen(QUENLITE_DISTRIBUTION_REFERENCE, "r");
    ASSERT_TRUE(file) << QUENLITE_DISTRIBUTION_REFERENCE;
    char line[512];
    int rows = 0;
    double worst = 0;
    std::string worst_row;
    while (std::fgets(line, sizeof line, file)) {
        if (line[0] == '#') {
            continue;
        }
        int family;
        char f[8][64];
        ASSERT_EQ(std::sscanf(line, "%d %63s %63s %63s %63s %63s %63s %63s %63s", &family, f[0], f[1], f[2], f[3],
                              f[4], f[5], f[6], f[7]),
                  9)
            << line;
        double v[8];
        for (int i = 0; i < 8; ++i) {
            v[i] = std::strtod(f[i], nullptr);
        }
        const int count = family == QUENLITE_MODIFIED_GAMMA ? 4 : family == QUENLITE_POWER_LAW ? 1 : 2;
        qp::Distribution d;
        ASSERT_EQ(qp::add_mode(d, family, v, count, v[4], v[5], 1.0), 0) << line;
        const double got = qp::moment(d, v[6]);
        const double error = relative(got, v[7]);
        EXPECT_LE(error, 3e-13) << line << "got " << std::hexfloat << got;
        if (error > worst) {
            worst = error;
            worst_row = line;
        }
        ++rows;
    }
    std::fclose(file);
    EXPECT_GT(rows, 250);
    std::printf("worst relative error %.3g at %s", worst, worst_row.c_str());
}

// Regressions of the quadrature-based moments: gamma modes near v_eff = 1/2
// keep their defining effective radius and variance, and the extreme
// modes give finite numbers.
TEST(distribution_test, extreme_modes_keep_their_defining_values)
{
    for (const double v_eff : {0.499, 0.49999}) {
        SCOPED_TRACE(v_eff);
        const qp::Distribution d = one_mode(QUENLITE_GAMMA, {1.0, v_eff});
        const double m2 = qp::moment(d, 2), m3 = qp::moment(d, 3), m4 = qp::moment(d, 4);
        EXPECT_NEAR(m3 / m2, 1.0, 1e-12);
        EXPECT_NEAR(m4 * m2 / (m3 * m3) - 1.0, v_eff, 1e-12);
        EXPECT_EQ(d.number, 1.0);
    }
    // r_eff of a lognormal is r_median sigma_g^(5 ln sigma_g / 2), here 1e-300 of it.
    const qp::Distribution tiny = one_mode(QUENLITE_LOGNORMAL, {1e-300, 1.5});
    const double s = std::log(1.5);
    EXPECT_LE(relative(std::exp(qp::log_moment(tiny, 3) - qp::log_moment(tiny, 2)), 1e-300 * std::exp(2.5 * s * s)),
              1e-13);
    // modified_gamma(1, 1e6, 1, 1) holds Gamma(1e6 + 1) particles: its
    // number overflows, its logarithm and its moments do not.
    const qp::Distribution wide = one_mode(QUENLITE_MODIFIED_GAMMA, {1.0, 1e6, 1.0, 1.0});
    EXPECT_EQ(wide.number, kInf);
    EXPECT_LE(relative(wide.log_number, 12815518.384658169624), 1e-15);  // lgamma(1e6 + 1), mpmath
    EXPECT_LE(relative(qp::moment(wide, 1), 1e6 + 1), 1e-14);
    // A gamma mode with k + alpha + 1 <= 0 diverges at r = 0.
    EXPECT_EQ(qp::moment(one_mode(QUENLITE_GAMMA, {1.0, 0.4}), -1.0), kInf);
}

// The normalised densities: a lognormal's peak value per unit ln r, and
// every family's density integrates to one particle.
TEST(distribution_test, densities_are_normalised)
{
    const qp::Distribution lognormal = one_mode(QUENLITE_LOGNORMAL, {2.0, 1.5});
    const double t = std::log(2.0);
    double peak;
    qp::log_radius_density(lognormal, &t, 1, &peak);
    EXPECT_LE(relative(peak, 1.0 / (std::sqrt(2 * M_PI) * std::log(1.5))), 1e-15);
    const double r = 2.0;
    double dn_dr;
    qp::radius_density(lognormal, &r, 1, &dn_dr);
    EXPECT_LE(relative(dn_dr, peak / 2.0), 1e-15);

    struct Case {
        const char* what;
        qp::Distribution d;
        double t0, t1;
    } cases[] = {
        {"lognormal", one_mode(QUENLITE_LOGNORMAL, {1.0, 1.6}), -12, 12},
        {"truncated gamma", one_mode(QUENLITE_GAMMA, {1.0, 0.2}, 0.05, 3.0), std::log(0.05), std::log(3.0)},
        {"modified gamma", one_mode(QUENLITE_MODIFIED_GAMMA, {3.0, 2.0, 3.0, 0.5}, 0.01, 100.0), std::log(0.01),
         std::log(100.0)},
        {"power law", one_mode(QUENLITE_POWER_LAW, {-4.0}, 0.1, 10.0), std::log(0.1), std::log(10.0)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_NEAR(quadrature_moment(c.d, 0.0, c.t0, c.t1), 1.0, 1e-12);
        EXPECT_NEAR(quadrature_moment(c.d, 2.0, c.t0, c.t1) / qp::moment(c.d, 2.0), 1.0, 1e-12);
    }
}

// The cut points leave at most the fraction of <r^k> beyond each, and
// not much less, by a quadrature of the density up to and from the cut.
TEST(distribution_test, cut_points_leave_the_fraction_beyond_each)
{
    qp::Distribution mixture = one_mode(QUENLITE_LOGNORMAL, {0.1, 1.8});
    const double gamma[] = {2.0, 0.15};
    ASSERT_EQ(qp::add_mode(mixture, QUENLITE_GAMMA, gamma, 2, 0, kInf, 0.01), 0);
    struct Case {
        const char* what;
        qp::Distribution d;
    } cases[] = {
        {"lognormal", one_mode(QUENLITE_LOGNORMAL, {1.0, 1.5})},
        {"gamma", one_mode(QUENLITE_GAMMA, {1.0, 0.2})},
        {"truncated power law", one_mode(QUENLITE_POWER_LAW, {-4.0}, 0.1, 10.0)},
        {"mixture", static_cast<qp::Distribution&&>(mixture)},
    };
    for (const Case& c : cases) {
        for (const double k : {0.0, 3.0}) {
            for (const double fraction : {1e-3, 1e-8}) {
                SCOPED_TRACE(std::string(c.what) + " k " + std::to_string(k) + " fraction " + std::to_string(fraction));
                double lo, hi, s_lo, s_hi;
                qp::cut_points(c.d, k, fraction, &lo, &hi);
                qp::support(c.d, &s_lo, &s_hi);
                ASSERT_LT(lo, hi);
                const double total = qp::moment(c.d, k);
                const double far_lo = s_lo > 0 ? std::log(s_lo) : std::log(lo) - 40.0;
                const double far_hi = s_hi < kInf ? std::log(s_hi) : std::log(hi) + 20.0;
                const double below = quadrature_moment(c.d, k, far_lo, std::log(lo)) / total;
                const double above = quadrature_moment(c.d, k, std::log(hi), far_hi) / total;
                EXPECT_LE(below, fraction * (1 + 1e-6));
                EXPECT_LE(above, fraction * (1 + 1e-6));
                // Short of the fraction by at most the mass within the
                // cut's tolerance of 1e-9 in ln r (twice, for the rounding).
                const auto slack = [&](double r) {
                    const double t = std::log(r);
                    double density;
                    qp::log_radius_density(c.d, &t, 1, &density);
                    return 2e-9 * std::max(1.0, std::abs(t)) * density * std::exp(k * t) / total;
                };
                if (lo > s_lo) {
                    EXPECT_GE(below, fraction * (1 - 1e-6) - slack(lo));
                }
                if (hi < s_hi) {
                    EXPECT_GE(above, fraction * (1 - 1e-6) - slack(hi));
                }
            }
        }
    }
    // A power law that needs no cut keeps its own ends.
    double lo, hi;
    const qp::Distribution flat = one_mode(QUENLITE_POWER_LAW, {-1.0}, 1.0, 2.0);
    qp::cut_points(flat, 0.0, 1e-300, &lo, &hi);
    EXPECT_EQ(lo, 1.0);
    EXPECT_EQ(hi, 2.0);
}

TEST(distribution_test, breakpoints_are_the_sorted_distinct_edges_inside_the_range)
{
    qp::Distribution d = one_mode(QUENLITE_LOGNORMAL, {1.0, 1.5}, 0.1, 10.0);
    const double r[] = {1.0, 2.0, 3.0};
    const double n[] = {1.0, 2.0, 1.0};
    ASSERT_EQ(qp::add_samples(d, 3, r, n, 1.0), 0);
    const double edges[] = {0.5, 1.0, 4.0};
    const double values[] = {1.0, 1.0};
    ASSERT_EQ(qp::add_bins(d, 2, edges, QUENLITE_BIN_EDGES, QUENLITE_BIN_RADIUS, values, QUENLITE_BIN_DN, 1.0), 0);
    double out[8];
    ASSERT_EQ(qp::breakpoints(d, 0.2, 5.0, out, 8), 5);
    const double expected[] = {0.5, 1.0, 2.0, 3.0, 4.0};
    for (int i = 0; i < 5; ++i) {
        EXPECT_NEAR(out[i], expected[i], 1e-15 * expected[i]) << i;
    }
    EXPECT_EQ(qp::breakpoints(d, 0.0, kInf, out, 2), 7);  // 0.1 and 10 too; only two written
    EXPECT_NEAR(out[1], 0.5, 1e-15);
}

// Power-law interpolation between positive samples, linear in n against
// ln r next to a zero sample.
TEST(distribution_test, samples_interpolate_as_stated)
{
    // dN/dr = r^-3 sampled at 5 radii: the interpolant is the power law itself.
    std::vector<double> r = {1.0, 1.5, 3.0, 7.0, 10.0}, n;
    for (const double x : r) {
        n.push_back(std::pow(x, -3.0));
    }
    qp::Distribution sampled;
    ASSERT_EQ(qp::add_samples(sampled, 5, r.data(), n.data(), 1.0), 0);
    const qp::Distribution law = one_mode(QUENLITE_POWER_LAW, {-3.0}, 1.0, 10.0);
    EXPECT_LE(relative(sampled.number, 0.5 * (1.0 - 0.01)), 1e-14);  // integral of r^-3 from 1 to 10
    for (const double k : {-2.0, 0.5, 2.0, 3.0, 6.0}) {
        EXPECT_LE(relative(qp::moment(sampled, k), qp::moment(law, k)), 1e-13) << k;
    }
    // Zero samples at both ends: the segments beside them are linear in n
    // against ln r, the middle one constant. By hand, with h = ln 2:
    // (2 ln2 - 1)/ln2 + 2 + 4 (1 - (2 ln2 - 1)/ln2) = 6 - 3 (2 ln2 - 1)/ln2.
    const double rz[] = {1.0, 2.0, 4.0, 8.0};
    const double nz[] = {0.0, 1.0, 1.0, 0.0};
    qp::Distribution zeros;
    ASSERT_EQ(qp::add_samples(zeros, 4, rz, nz, 1.0), 0);
    const double ln2 = std::log(2.0);
    EXPECT_LE(relative(zeros.number, 6.0 - 3.0 * (2 * ln2 - 1) / ln2), 1e-14);
    const double mid = std::sqrt(2.0);  // halfway in ln r between 1 and 2: n = 1/2
    double dn_dr;
    qp::radius_density(zeros, &mid, 1, &dn_dr);
    EXPECT_LE(relative(dn_dr * zeros.number, 0.5), 1e-14);

    // A lognormal sampled 50 times log-spaced over +-6 s: the interpolant of
    // ln n (concave, curvature -1/s^2 in ln r) is low by h^2/12 s^-2 on
    // average and at most h^2/8 s^-2, so the number is low by about
    // h^2/(12 s^2); the normalised moments, ratios of two such, move less.
    const double s = std::log(1.7);
    const double h = 12.0 * s / 49.0;
    std::vector<double> rl, nl;
    for (int j = 0; j < 50; ++j) {
        const double t = -6.0 * s + j * h;
        rl.push_back(std::exp(t));
        nl.push_back(std::exp(-0.5 * t * t / (s * s)) / (std::sqrt(2 * M_PI) * s * std::exp(t)));
    }
    qp::Distribution logn;
    ASSERT_EQ(qp::add_samples(logn, 50, rl.data(), nl.data(), 1.0), 0);
    const double bound = h * h / (12.0 * s * s);
    const double low = 1.0 - logn.number;
    EXPECT_GT(low, 0.8 * bound);
    EXPECT_LT(low, 1.2 * bound);
    const qp::Distribution exact = one_mode(QUENLITE_LOGNORMAL, {1.0, 1.7});
    for (const double k : {1.0, 2.0, 3.0}) {
        EXPECT_LE(relative(qp::moment(logn, k), qp::moment(exact, k)), bound) << k;
    }
}

// Bins in every layout against hand-computed numbers: a sizer's diameters
// 0.1, 0.2, 0.4 um with dN/dlog10 D of 100 and 50 cm^-3.
TEST(distribution_test, bins_give_the_number_concentration_in_every_layout)
{
    const double edges[] = {0.1, 0.2, 0.4};
    const double mids[] = {std::sqrt(0.02), std::sqrt(0.08)};
    const double values[] = {100.0, 50.0};
    const double log10_2 = std::log10(2.0), ln2 = std::log(2.0);
    struct Case {
        const char* what;
        const double* sizes;
        int layout, kind, value_kind;
        double number;
        double mean_radius;  // <r>
    } cases[] = {
        // per bin: N = v log10 2; <r> = sum (dN/dln r)(r_hi - r_lo) / N.
        {"edges, diameter, dN/dlog10D", edges, QUENLITE_BIN_EDGES, QUENLITE_BIN_DIAMETER, QUENLITE_BIN_DN_DLOG10D,
         150 * log10_2, (100 * 0.05 + 50 * 0.1) / std::log(10.0) / (150 * log10_2)},
        {"midpoints, diameter, dN/dlog10D", mids, QUENLITE_BIN_MIDPOINTS, QUENLITE_BIN_DIAMETER,
         QUENLITE_BIN_DN_DLOG10D, 150 * log10_2, (100 * 0.05 + 50 * 0.1) / std::log(10.0) / (150 * log10_2)},
        {"edges, radius, dN/dlnD", edges, QUENLITE_BIN_EDGES, QUENLITE_BIN_RADIUS, QUENLITE_BIN_DN_DLND, 150 * ln2,
         (100 * 0.1 + 50 * 0.2) / (150 * ln2)},
        {"edges, radius, dN", edges, QUENLITE_BIN_EDGES, QUENLITE_BIN_RADIUS, QUENLITE_BIN_DN, 150.0,
         (100 / ln2 * 0.1 + 50 / ln2 * 0.2) / 150.0},
        {"midpoints, radius, dN", mids, QUENLITE_BIN_MIDPOINTS, QUENLITE_BIN_RADIUS, QUENLITE_BIN_DN, 150.0,
         (100 / ln2 * 0.1 + 50 / ln2 * 0.2) / 150.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        qp::Distribution d;
        ASSERT_EQ(qp::add_bins(d, 2, c.sizes, c.layout, c.kind, values, c.value_kind, 1.0), 0);
        EXPECT_LE(relative(d.number, c.number), 1e-14);
        EXPECT_LE(relative(qp::moment(d, 1.0), c.mean_radius), 1e-14);
        double lo, hi;
        qp::support(d, &lo, &hi);
        const double scale = c.kind == QUENLITE_BIN_DIAMETER ? 0.5 : 1.0;
        EXPECT_LE(relative(lo, 0.1 * scale), 1e-15);
        EXPECT_LE(relative(hi, 0.4 * scale), 1e-15);
    }
}

// Every refused parameter: its code through the exported functions, and
// a text naming the parameter.
TEST(distribution_test, refused_parameters_give_their_codes_and_texts)
{
    quenlite_distribution* d = nullptr;
    ASSERT_EQ(quenlite_distribution_create(&d), 0);
    const double inf = INFINITY, nan = NAN;
    const auto mode = [&](int family, std::vector<double> p, double r_min = 0, double r_max = INFINITY,
                          double weight = 1.0) {
        return quenlite_distribution_add_mode(d, family, p.data(), static_cast<int>(p.size()), r_min, r_max, weight);
    };
    const double r2[] = {1.0, 2.0}, r_down[] = {2.0, 1.0}, r_same[] = {1.0, 1.0};
    const double n2[] = {1.0, 1.0}, n_neg[] = {1.0, -1.0}, n_zero[] = {0.0, 0.0}, n_nan[] = {1.0, nan};
    const double edges[] = {0.1, 0.2, 0.4}, v2[] = {1.0, 2.0};
    struct Row {
        const char* call;
        int got;
        int expected;
        const char* names;  // a word the text must hold
    } rows[] = {
        {"family 9", mode(9, {1.0, 1.5}), QUENLITE_ERROR_FAMILY, "family"},
        {"lognormal with 3 parameters", mode(QUENLITE_LOGNORMAL, {1, 2, 3}), QUENLITE_ERROR_PARAMETER_COUNT,
         "parameters"},
        {"r_median 0", mode(QUENLITE_LOGNORMAL, {0.0, 1.5}), QUENLITE_ERROR_R_MEDIAN, "r_median"},
        {"r_median inf", mode(QUENLITE_LOGNORMAL, {inf, 1.5}), QUENLITE_ERROR_R_MEDIAN, "r_median"},
        {"sigma_g 1", mode(QUENLITE_LOGNORMAL, {1.0, 1.0}), QUENLITE_ERROR_SIGMA_G, "sigma_g"},
        {"sigma_g -1", mode(QUENLITE_LOGNORMAL, {1.0, -1.0}), QUENLITE_ERROR_SIGMA_G, "sigma_g"},
        {"sigma_g nan", mode(QUENLITE_LOGNORMAL, {1.0, nan}), QUENLITE_ERROR_SIGMA_G, "sigma_g"},
        {"sigma_g inf", mode(QUENLITE_LOGNORMAL, {1.0, inf}), QUENLITE_ERROR_SIGMA_G, "sigma_g"},
        {"sigma_g 1e300", mode(QUENLITE_LOGNORMAL, {1.0, 1e300}), QUENLITE_ERROR_SIGMA_G, "sigma_g"},
        {"r_eff -1", mode(QUENLITE_GAMMA, {-1.0, 0.2}), QUENLITE_ERROR_R_EFF, "r_eff"},
        {"v_eff 0", mode(QUENLITE_GAMMA, {1.0, 0.0}), QUENLITE_ERROR_V_EFF, "v_eff"},
        {"v_eff 0.5", mode(QUENLITE_GAMMA, {1.0, 0.5}), QUENLITE_ERROR_V_EFF, "v_eff"},
        {"a 0", mode(QUENLITE_MODIFIED_GAMMA, {0.0, 1.0, 1.0, 1.0}), QUENLITE_ERROR_GAMMA_A, " a "},
        {"alpha -1", mode(QUENLITE_MODIFIED_GAMMA, {1.0, -1.0, 1.0, 1.0}), QUENLITE_ERROR_GAMMA_ALPHA, "alpha"},
        {"alpha 2e6", mode(QUENLITE_MODIFIED_GAMMA, {1.0, 2e6, 1.0, 1.0}), QUENLITE_ERROR_GAMMA_ALPHA, "alpha"},
        {"b nan", mode(QUENLITE_MODIFIED_GAMMA, {1.0, 1.0, nan, 1.0}), QUENLITE_ERROR_GAMMA_B, " b "},
        {"gamma 0", mode(QUENLITE_MODIFIED_GAMMA, {1.0, 1.0, 1.0, 0.0}), QUENLITE_ERROR_GAMMA_GAMMA, "gamma"},
        {"exponent inf", mode(QUENLITE_POWER_LAW, {inf}, 0.1, 1.0), QUENLITE_ERROR_EXPONENT, "exponent"},
        {"power law untruncated", mode(QUENLITE_POWER_LAW, {-4.0}), QUENLITE_ERROR_TRUNCATION, "r_min"},
        {"r_min >= r_max", mode(QUENLITE_LOGNORMAL, {1.0, 1.5}, 2.0, 1.0), QUENLITE_ERROR_TRUNCATION, "r_max"},
        {"r_min -1", mode(QUENLITE_LOGNORMAL, {1.0, 1.5}, -1.0), QUENLITE_ERROR_TRUNCATION, "r_min"},
        {"r_max nan", mode(QUENLITE_LOGNORMAL, {1.0, 1.5}, 0.0, nan), QUENLITE_ERROR_TRUNCATION, "r_max"},
        {"weight 0", mode(QUENLITE_LOGNORMAL, {1.0, 1.5}, 0, inf, 0.0), QUENLITE_ERROR_WEIGHT, "weight"},
        {"weight -1", mode(QUENLITE_LOGNORMAL, {1.0, 1.5}, 0, inf, -1.0), QUENLITE_ERROR_WEIGHT, "weight"},
        {"weight nan", mode(QUENLITE_LOGNORMAL, {1.0, 1.5}, 0, inf, nan), QUENLITE_ERROR_WEIGHT, "weight"},
        {"empty truncation", mode(QUENLITE_LOGNORMAL, {1.0, 1.1}, 1e3, 1e4), QUENLITE_ERROR_EMPTY_RANGE,
         "truncation"},
        {"samples not increasing", quenlite_distribution_add_samples(d, 2, r_down, n2, 1.0), QUENLITE_ERROR_SAMPLES,
         "increasing"},
        {"samples repeated", quenlite_distribution_add_samples(d, 2, r_same, n2, 1.0), QUENLITE_ERROR_SAMPLES,
         "increasing"},
        {"samples negative", quenlite_distribution_add_samples(d, 2, r2, n_neg, 1.0), QUENLITE_ERROR_SAMPLES,
         "non-negative"},
        {"samples not-a-number", quenlite_distribution_add_samples(d, 2, r2, n_nan, 1.0), QUENLITE_ERROR_SAMPLES,
         "finite"},
        {"samples all zero", quenlite_distribution_add_samples(d, 2, r2, n_zero, 1.0), QUENLITE_ERROR_SAMPLES,
         "not all 0"},
        {"one sample", quenlite_distribution_add_samples(d, 1, r2, n2, 1.0), QUENLITE_ERROR_SAMPLES, "2 to"},
        {"samples weight 0", quenlite_distribution_add_samples(d, 2, r2, n2, 0.0), QUENLITE_ERROR_WEIGHT, "weight"},
        {"bins all zero", quenlite_distribution_add_bins(d, 2, edges, 0, 0, n_zero, 0, 1.0), QUENLITE_ERROR_SAMPLES,
         "not all 0"},
        {"no bins", quenlite_distribution_add_bins(d, 0, edges, 0, 0, v2, 0, 1.0), QUENLITE_ERROR_SAMPLES, "bins"},
        {"one midpoint", quenlite_distribution_add_bins(d, 1, edges, 1, 0, v2, 0, 1.0), QUENLITE_ERROR_SAMPLES,
         "midpoints"},
        {"size layout 2", quenlite_distribution_add_bins(d, 2, edges, 2, 0, v2, 0, 1.0), QUENLITE_ERROR_BIN_LAYOUT,
         "EDGES"},
        {"one bin of layout 7", quenlite_distribution_add_bins(d, 1, edges, 7, 0, v2, 0, 1.0), QUENLITE_ERROR_BIN_LAYOUT,
         "EDGES"},
        {"size kind -1", quenlite_distribution_add_bins(d, 2, edges, 0, -1, v2, 0, 1.0), QUENLITE_ERROR_BIN_LAYOUT,
         "DIAMETER"},
        {"value kind 3", quenlite_distribution_add_bins(d, 2, edges, 0, 0, v2, 3, 1.0), QUENLITE_ERROR_BIN_LAYOUT,
         "DN_DLOG10D"},
        {"null distribution", quenlite_distribution_add_mode(nullptr, 1, r2, 2, 0, inf, 1.0),
         QUENLITE_ERROR_NULL_POINTER, nullptr},
        {"null parameters", quenlite_distribution_add_mode(d, 1, nullptr, 2, 0, inf, 1.0),
         QUENLITE_ERROR_NULL_POINTER, nullptr},
        {"null radii", quenlite_distribution_add_samples(d, 2, nullptr, n2, 1.0), QUENLITE_ERROR_NULL_POINTER,
         nullptr},
        {"null bin values", quenlite_distribution_add_bins(d, 2, edges, 0, 0, nullptr, 0, 1.0),
         QUENLITE_ERROR_NULL_POINTER, nullptr},
        {"null create", quenlite_distribution_create(nullptr), QUENLITE_ERROR_NULL_POINTER, nullptr},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.call);
        EXPECT_EQ(row.got, row.expected);
        if (row.names) {
            const char* text = qp::population_status_text(row.expected);
            ASSERT_NE(text, nullptr);
            EXPECT_NE(std::strstr(text, row.names), nullptr) << text;
        }
    }
    // A refused mode leaves the distribution as it was: still empty.
    double number = -1, moment = -1, lo = -1, hi = -1;
    EXPECT_EQ(quenlite_distribution_number(d, &number), 0);
    EXPECT_EQ(number, 0.0);
    EXPECT_EQ(quenlite_distribution_moment(d, 1.0, &moment), QUENLITE_ERROR_MOMENT_ORDER);
    EXPECT_EQ(quenlite_distribution_support(d, &lo, &hi), 0);
    EXPECT_EQ(hi, 0.0);

    // Moments that diverge or are undefined.
    ASSERT_EQ(mode(QUENLITE_GAMMA, {1.0, 0.4}), 0);
    EXPECT_EQ(quenlite_distribution_moment(d, -1.0, &moment), QUENLITE_ERROR_MOMENT_ORDER);
    EXPECT_EQ(quenlite_distribution_moment(d, nan, &moment), QUENLITE_ERROR_MOMENT_ORDER);
    EXPECT_EQ(quenlite_distribution_moment(d, 1.0, nullptr), QUENLITE_ERROR_NULL_POINTER);
    EXPECT_EQ(quenlite_distribution_moment(d, 1.0, &moment), 0);
    EXPECT_NEAR(moment, 1.0 * (1 - 2 * 0.4), 1e-14);  // <r> = r_eff (1 - 2 v_eff)
    const double r = 1.0;
    EXPECT_EQ(quenlite_distribution_pdf(d, -1, &r, &moment), QUENLITE_ERROR_COUNT);
    EXPECT_EQ(quenlite_distribution_pdf(d, 1, nullptr, &moment), QUENLITE_ERROR_NULL_POINTER);
    quenlite_distribution_destroy(d);
    quenlite_distribution_destroy(nullptr);

    const char* text = qp::population_status_text(QUENLITE_ERROR_MOMENT_ORDER);
    ASSERT_NE(text, nullptr);
    EXPECT_NE(std::strstr(text, "<r^k>"), nullptr);
}

// Every population code has a text; no other code does.
TEST(distribution_test, every_population_code_has_a_text)
{
    for (int code = -160; code <= 30; ++code) {
        const bool population = (code <= -120 && code >= -137) || (code <= -140 && code >= -159) ||
                                (code >= 20 && code <= 22);
        SCOPED_TRACE(code);
        const char* text = qp::population_status_text(code);
        EXPECT_EQ(text != nullptr, population);
        if (text) {
            EXPECT_GT(std::strlen(text), 20u);
        }
    }
}

// At most QUENLITE_MAX_MODES modes: the next one is refused, and the
// distribution is left as it was.
TEST(distribution_test, the_mode_limit_refuses_the_next_mode)
{
    qp::Distribution d = one_mode(QUENLITE_LOGNORMAL, {1.0, 1.5});
    ASSERT_TRUE(d.modes.resize(QUENLITE_MAX_MODES));
    const double p[] = {1.0, 1.5};
    EXPECT_EQ(qp::add_mode(d, QUENLITE_LOGNORMAL, p, 2, 0, kInf, 1.0), QUENLITE_ERROR_TOO_MANY_MODES);
    const double r[] = {1.0, 2.0};
    EXPECT_EQ(qp::add_samples(d, 2, r, p, 1.0), QUENLITE_ERROR_TOO_MANY_MODES);
    EXPECT_EQ(qp::add_bins(d, 1, r, 0, 0, p, 0, 1.0), QUENLITE_ERROR_TOO_MANY_MODES);
    EXPECT_EQ(d.modes.size(), static_cast<std::size_t>(QUENLITE_MAX_MODES));
    // A count beyond the table's limit is refused before any allocation.
    qp::Distribution e;
    EXPECT_EQ(qp::add_samples(e, 1L << 40, r, p, 1.0), QUENLITE_ERROR_SAMPLES);
    EXPECT_EQ(qp::add_bins(e, 1L << 40, r, 0, 0, p, 0, 1.0), QUENLITE_ERROR_SAMPLES);
}

// The weights scale the modes' numbers in the mixture.
TEST(distribution_test, weights_scale_the_modes_numbers)
{
    qp::Distribution d = one_mode(QUENLITE_LOGNORMAL, {1.0, 1.5});
    const double p[] = {10.0, 1.5};
    ASSERT_EQ(qp::add_mode(d, QUENLITE_LOGNORMAL, p, 2, 0, kInf, 3.0), 0);
    EXPECT_EQ(d.number, 4.0);
    EXPECT_NEAR(d.fraction[0], 0.25, 1e-16);
    const double s = std::log(1.5);
    EXPECT_LE(relative(qp::moment(d, 1.0), (0.25 + 0.75 * 10.0) * std::exp(0.5 * s * s)), 1e-14);
    qp::Distribution copy;
    ASSERT_TRUE(qp::copy_distribution(d, copy));
    EXPECT_EQ(qp::moment(copy, 1.0), qp::moment(d, 1.0));
    EXPECT_EQ(qp::log_width(d), s);
}
