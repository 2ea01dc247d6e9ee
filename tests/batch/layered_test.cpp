// Layered spheres against what the code cannot restate: exact references
// computed independently at high precision (a table of layered spheres,
// and the homogeneous table for layers that make one sphere), closed forms
// of the small-particle limit, energy conservation, the symmetry of the
// amplitudes, and agreement to the bit between the entries, thread counts
// and input precisions.
#include "layered_elementary.h"
#include "layered_run.h"
#include "layered_series.h"
#include "quenlite.h"
#include "quenlite_batch.h"
#include "series/sine_cosine.h"
#include "simd/dispatch.h"
#include "worker_threads.h"

#include "test_support.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <cstdio>
#include <cmath>
#include <complex>
#include <cstring>
#include <fstream>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

namespace {

using quenlite_test::relative_error;

// One layered sphere, innermost layer first.
struct Layered {
    std::vector<float> x, m_re, m_im;
    int layers() const { return static_cast<int>(x.size()); }
};

struct Efficiencies {
    float qext, qsca, qback, g;
    int status;
};

Efficiencies efficiencies_of(const Layered& s, int threads = 1)
{
    Efficiencies e{-1.0f, -1.0f, -1.0f, -1.0f, -99};
    const int rejected = quenlite_layered_spheres(1, s.layers(), s.x.data(), s.m_re.data(), s.m_im.data(), 2, &e.qext,
                                                  &e.qsca, &e.qback, &e.g, nullptr, nullptr, nullptr, nullptr,
                                                  &e.status, threads);
    EXPECT_EQ(rejected, e.status != 0 ? 1 : 0);
    return e;
}

struct ReferenceRow {
    Layered sphere;
    double qext, qsca, qback, g;
    std::string name;
};

std::vector<ReferenceRow> layered_reference()
{
    std::ifstream in(QUENLITE_LAYERED_REFERENCE);
    std::vector<ReferenceRow> rows;
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#') {
            continue;
        }
        std::istringstream fields(line.substr(0, line.find('#')));
        ReferenceRow row;
        int layers = 0;
        fields >> layers;
        for (int j = 0; j < layers; ++j) {
            double x, re, im;
            fields >> x >> re >> im;
            row.sphere.x.push_back(static_cast<float>(x));
            row.sphere.m_re.push_back(static_cast<float>(re));
            row.sphere.m_im.push_back(static_cast<float>(im));
        }
        fields >> row.qext >> row.qsca >> row.qback >> row.g;
        row.name = line.substr(line.find('#') + 1);
        rows.push_back(row);
    }
    return rows;
}

// The double series rounded once lands within half a float ulp (6e-8
// relative) of an exact result; 2e-7 leaves room for the double series'
// own error, which the table shows near 1e-9 even at x = 1000.
constexpr double kRoundedOnce = 2e-7;

TEST(layered_test, matches_the_exact_reference_table)
{
    const std::vector<ReferenceRow> rows = layered_reference();
    ASSERT_GE(rows.size(), 17u);
    double worst = 0.0;
    std::string worst_row;
    for (const ReferenceRow& row : rows) {
        SCOPED_TRACE(row.name);
        const Efficiencies e = efficiencies_of(row.sphere);
        ASSERT_EQ(e.status, QUENLITE_OK);
        const double errors[4] = {relative_error(e.qext, row.qext), relative_error(e.qsca, row.qsca),
                                  relative_error(e.qback, row.qback), relative_error(e.g, row.g)};
        for (double err : errors) {
            EXPECT_LE(err, kRoundedOnce);
            if (err > worst) {
                worst = err;
                worst_row = row.name;
            }
        }
    }
    std::printf("worst relative error %.2e (%s)\n", worst, worst_row.c_str());
}

struct HomogeneousRow {
    float x, m_re, m_im;
    int nang;
    double qext, qsca, qback, g;
    std::vector<std::complex<double>> s1, s2;
};

std::vector<HomogeneousRow> homogeneous_reference()
{
    std::ifstream in(QUENLITE_MIE_REFERENCE);
    std::vector<HomogeneousRow> rows;
    std::string line, tag;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        fields >> tag;
        if (tag == "case") {
            HomogeneousRow row;
            std::string regime;
            fields >> row.x >> row.m_re >> row.m_im >> row.nang >> regime >> row.qext >> row.qsca >> row.qback >>
                row.g;
            rows.push_back(row);
        } else if (tag == "amp" && !rows.empty()) {
            int k;
            double a, b, c, d;
            fields >> k >> a >> b >> c >> d;
            rows.back().s1.emplace_back(a, b);
            rows.back().s2.emplace_back(c, d);
        }
    }
    return rows;
}

// Spheres that are one homogeneous sphere in layers: equal indices in two
// and three layers, a core of any index too small to matter, and a shell
// of zero thickness. Each must be as close to the exact homogeneous result
// as mie's own float result is, or within the rounding of a double result.
TEST(layered_test, layers_that_make_one_sphere_reproduce_the_homogeneous_reference)
{
    const std::vector<HomogeneousRow> rows = homogeneous_reference();
    ASSERT_GT(rows.size(), 100u);
    int compared = 0;
    for (const HomogeneousRow& row : rows) {
        const float x = row.x;
        const float re = row.m_re, im = row.m_im;
        // A vanishing core: 1e-6 of the radius holds a volume fraction of
        // 1e-18, whose effect on the efficiencies is far below float.
        const float core = x * 1e-6f;
        const Layered forms[] = {
            {{x * 0.5f, x}, {re, re}, {im, im}},
            {{x * 0.25f, x * 0.75f, x}, {re, re, re}, {im, im, im}},
            {{core, x}, {3.0f, re}, {2.0f, im}},
            {{x, x}, {re, 1.25f}, {im, 0.5f}},
        };
        float ext, sca, back, g;
        std::vector<float> s1r(2 * std::size_t(row.nang) - 1), s1i(s1r.size()), s2r(s1r.size()), s2i(s1r.size());
        mie(row.nang, x, re, im, &sca, &ext, &back, &g, s1r.data(), s1i.data(), s2r.data(), s2i.data());
        const double mie_error[4] = {relative_error(ext, row.qext), relative_error(sca, row.qsca),
                                     relative_error(back, row.qback), std::fabs(g - row.g)};
        // The reference's amplitudes are at mie's float cosines of the
        // grid; the _at entry takes exactly those.
        const std::size_t row_length = s1r.size();
        std::vector<double> mu(row_length);
        const float dtheta = static_cast<float>(0.5 * static_cast<float>(4.0 * std::atan(1.0)) / (row.nang - 1.0));
        for (int j = 0; j < row.nang; ++j) {
            mu[std::size_t(j)] = static_cast<float>(std::cos(j * double{dtheta}));
            mu[row_length - 1 - std::size_t(j)] = -mu[std::size_t(j)];
        }
        for (const Layered& s : forms) {
            SCOPED_TRACE(::testing::Message() << "x " << x << " m " << re << "+" << im << "i, layers "
                                              << s.layers() << ", x_1 " << s.x[0]);
            std::vector<float> a(4 * row_length);
            Efficiencies e{0, 0, 0, 0, -1};
            quenlite_layered_spheres_at(1, s.layers(), s.x.data(), s.m_re.data(), s.m_im.data(), long(row_length),
                                        mu.data(), &e.qext, &e.qsca, &e.qback, &e.g, a.data(), a.data() + row_length,
                                        a.data() + 2 * row_length, a.data() + 3 * row_length, &e.status, 1);
            ASSERT_EQ(e.status, QUENLITE_OK);
            const double err[4] = {relative_error(e.qext, row.qext), relative_error(e.qsca, row.qsca),
                                   relative_error(e.qback, row.qback), std::fabs(e.g - row.g)};
            // A tiny lossless sphere's qext is a sum of Re(a_n) ~ |a_n|^2, whose
            // double rounding (about 1e-16 |a_n|) is what limits it there
            // (docs/layered.md); its qsca, qback and g are compared.
            const bool tiny_lossless = x < 1e-3f && im == 0.0f;
            for (int k = tiny_lossless ? 1 : 0; k < 4; ++k) {
                EXPECT_LE(err[k], std::fmax(mie_error[k], kRoundedOnce)) << "efficiency " << k;
            }
            // The amplitudes, against the largest of the exact row: the
            // double sums lose nothing but the final rounding.
            double scale = 0.0;
            for (std::size_t k = 0; k < row_length; ++k) {
                scale = std::fmax(scale, std::fmax(std::abs(row.s1[k]), std::abs(row.s2[k])));
            }
            for (std::size_t k = 0; k < row_length && k < row.s1.size(); ++k) {
                const std::complex<double> s1(a[k], a[row_length + k]);
                const std::complex<double> s2(a[2 * row_length + k], a[3 * row_length + k]);
                EXPECT_LE(std::abs(s1 - row.s1[k]), kRoundedOnce * scale) << "S1 at grid index " << k;
                EXPECT_LE(std::abs(s2 - row.s2[k]), kRoundedOnce * scale) << "S2 at grid index " << k;
            }
            ++compared;
        }
    }
    EXPECT_GT(compared, 400);
}

// Polarizability of a coated sphere (core index m1, shell m2, core volume
// fraction f, in vacuum), over 4 pi r^3:
//   beta = ((e2 - 1)(e1 + 2 e2) + f (e1 - e2)(1 + 2 e2))
//        / ((e2 + 2)(e1 + 2 e2) + 2 f (e2 - 1)(e1 - e2)),  e = m^2,
// from the electrostatic potential of the two interfaces. For x << 1,
// qsca = 8/3 x^4 |beta|^2, qabs = 4 x Im beta, qback = 4 x^4 |beta|^2, g -> 0.
TEST(layered_test, small_coated_spheres_follow_the_polarizability_of_a_coated_sphere)
{
    struct Case {
        float core_fraction_of_radius;
        std::complex<double> m1, m2;
    };
    const Case cases[] = {
        {0.5f, {1.75, 0.625}, {1.5, 0.0}},   // soot in sulfate
        {0.75f, {1.5, 0.0}, {1.3359375, 0.0}},
        {0.25f, {0.25, 3.0}, {1.5, 0.0}},    // a metal core
        {0.875f, {1.5, 0.0}, {2.0, 1.0}},    // an absorbing shell
        {0.5f, {1.0, 0.0}, {1.5, 0.0078125}},  // a hollow sphere
    };
    const float x = 1.0f / 1024.0f;
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "m1 " << c.m1 << " m2 " << c.m2);
        const Layered s{{x * c.core_fraction_of_radius, x},
                        {static_cast<float>(c.m1.real()), static_cast<float>(c.m2.real())},
                        {static_cast<float>(c.m1.imag()), static_cast<float>(c.m2.imag())}};
        const double f = std::pow(double{c.core_fraction_of_radius}, 3);
        const std::complex<double> e1 = c.m1 * c.m1, e2 = c.m2 * c.m2;
        const std::complex<double> beta = ((e2 - 1.0) * (e1 + 2.0 * e2) + f * (e1 - e2) * (1.0 + 2.0 * e2)) /
                                          ((e2 + 2.0) * (e1 + 2.0 * e2) + 2.0 * f * (e2 - 1.0) * (e1 - e2));
        const double x4 = std::pow(double{x}, 4);
        const double qsca = 8.0 / 3.0 * x4 * std::norm(beta);
        const double qabs = 4.0 * x * beta.imag();
        const Efficiencies e = efficiencies_of(s);
        ASSERT_EQ(e.status, QUENLITE_OK);
        // The next terms of the limit are smaller by x^2, 1e-6.
        EXPECT_LE(relative_error(e.qsca, qsca), 1e-5);
        EXPECT_LE(relative_error(e.qback, 1.5 * qsca), 1e-5);
        if (qabs > 0.0) {
            EXPECT_LE(relative_error(double{e.qext} - double{e.qsca}, qabs), 1e-5);
        }
        EXPECT_LE(std::fabs(e.g), 1e-5);
    }
}

// Without absorption nothing is absorbed: qext and qsca are sums of
// different terms and agree only through the physics, here to within the
// float rounding of each.
TEST(layered_test, lossless_layers_absorb_nothing)
{
    std::vector<Layered> spheres = {
        {{1.0f, 1.5f}, {1.5f, 1.25f}, {0.0f, 0.0f}},
        {{2.0f, 2.0009765625f}, {1.5f, 2.0f}, {0.0f, 0.0f}},
        {{40.0f, 50.0f}, {1.0f, 1.5f}, {0.0f, 0.0f}},
        {{800.0f, 1000.0f}, {1.5f, 1.3359375f}, {0.0f, 0.0f}},
        {{3.0f, 4.0f, 5.0f}, {0.75f, 2.5f, 1.125f}, {0.0f, 0.0f, 0.0f}},
        {{9000.0f, 10000.0f}, {1.33f, 1.5f}, {0.0f, 0.0f}},
    };
    Layered fifty;
    for (int j = 1; j <= 50; ++j) {
        fifty.x.push_back(0.25f * static_cast<float>(j));
        fifty.m_re.push_back(1.0f + static_cast<float>(j % 7) * 0.125f);
        fifty.m_im.push_back(0.0f);
    }
    spheres.push_back(fifty);
    for (const Layered& s : spheres) {
        SCOPED_TRACE(::testing::Message() << "outer x " << s.x.back() << ", " << s.layers() << " layers");
        const Efficiencies e = efficiencies_of(s);
        ASSERT_EQ(e.status, QUENLITE_OK);
        EXPECT_LE(relative_error(e.qsca, e.qext), 2.5e-7);
    }
}

// S1 and S2 agree at 0 degrees and are opposite at 180 for every sphere;
// the optical theorem ties S(0) to qext and S(180) to qback; and the
// amplitudes at the grid's cosines through the _at entry are the grid
// entry's bits, with the same efficiencies.
TEST(layered_test, amplitudes_are_symmetric_and_consistent_with_the_efficiencies)
{
    const Layered s{{0.75f, 2.0f, 6.0f}, {1.75f, 1.5f, 1.3359375f}, {0.625f, 0.0f, 0.0078125f}};
    const int nang = 7;
    const std::size_t row = 2 * nang - 1;
    std::vector<float> grid(4 * row), at(4 * row);
    Efficiencies e{0, 0, 0, 0, -1}, e_at{0, 0, 0, 0, -1};
    ASSERT_EQ(quenlite_layered_spheres(1, 3, s.x.data(), s.m_re.data(), s.m_im.data(), nang, &e.qext, &e.qsca,
                                       &e.qback, &e.g, grid.data(), grid.data() + row, grid.data() + 2 * row,
                                       grid.data() + 3 * row, &e.status, 1),
              0);
    std::vector<double> mu(row);
    const double h = 2.0 * std::atan(1.0) / (nang - 1);
    for (int k = 0; k < nang; ++k) {
        mu[std::size_t(k)] = 2 * k <= nang - 1 ? std::cos(k * h) : std::sin((nang - 1 - k) * h);
        mu[row - 1 - std::size_t(k)] = -mu[std::size_t(k)];
    }
    ASSERT_EQ(quenlite_layered_spheres_at(1, 3, s.x.data(), s.m_re.data(), s.m_im.data(), long(row), mu.data(),
                                          &e_at.qext, &e_at.qsca, &e_at.qback, &e_at.g, at.data(), at.data() + row,
                                          at.data() + 2 * row, at.data() + 3 * row, &e_at.status, 1),
              0);
    EXPECT_EQ(std::memcmp(grid.data(), at.data(), grid.size() * sizeof(float)), 0);
    EXPECT_EQ(std::memcmp(&e, &e_at, 4 * sizeof(float)), 0);
    const float* s1r = grid.data();
    const float* s1i = s1r + row;
    const float* s2r = s1i + row;
    const float* s2i = s2r + row;
    EXPECT_EQ(s1r[0], s2r[0]);
    EXPECT_EQ(s1i[0], s2i[0]);
    EXPECT_EQ(s1r[row - 1], -s2r[row - 1]);
    EXPECT_EQ(s1i[row - 1], -s2i[row - 1]);
    const double x2 = double{s.x.back()} * s.x.back();
    EXPECT_LE(relative_error(4.0 / x2 * s1r[0], e.qext), 2.5e-7);
    EXPECT_LE(relative_error(4.0 / x2 * (double{s1r[row - 1]} * s1r[row - 1] + double{s1i[row - 1]} * s1i[row - 1]),
                             e.qback),
              5e-7);
}

// Every layer fault, and the homogeneous reasons applied to every layer;
// a rejected sphere's outputs are left alone while its neighbours are
// computed.
TEST(layered_test, rejects_each_fault_with_its_code_and_writes_nothing_for_it)
{
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        float x0, x1, re0, re1, im0, im1;
        int code;
    };
    const Case cases[] = {
        {1.0f, 2.0f, 1.5f, 1.33f, 0.0f, 0.0f, QUENLITE_OK},
        {1.0f, nan, 1.5f, 1.33f, 0.0f, 0.0f, QUENLITE_SIZE_NOT_POSITIVE_FINITE},
        {1.0f, -2.0f, 1.5f, 1.33f, 0.0f, 0.0f, QUENLITE_SIZE_NOT_POSITIVE_FINITE},
        {1.0f, 2.0f, nan, 1.33f, 0.0f, 0.0f, QUENLITE_INDEX_NOT_FINITE},
        {1.0f, 2.0f, 1.5f, 1.33f, 0.0f, inf, QUENLITE_INDEX_NOT_FINITE},
        {1e-7f, 9e-7f, 1.5f, 1.33f, 0.0f, 0.0f, QUENLITE_SIZE_BELOW_MINIMUM},
        {1.0f, 2.0f, 0.0f, 1.33f, 0.0f, 0.0f, QUENLITE_INDEX_BELOW_MINIMUM},
        {0.0f, 2.0f, 1.5f, 1.33f, 0.0f, 0.0f, QUENLITE_LAYER_SIZE_NOT_POSITIVE_FINITE},
        {-1.0f, 2.0f, 1.5f, 1.33f, 0.0f, 0.0f, QUENLITE_LAYER_SIZE_NOT_POSITIVE_FINITE},
        {nan, 2.0f, 1.5f, 1.33f, 0.0f, 0.0f, QUENLITE_LAYER_SIZE_NOT_POSITIVE_FINITE},
        {3.0f, 2.0f, 1.5f, 1.33f, 0.0f, 0.0f, QUENLITE_LAYER_SIZES_DECREASING},
        {std::nextafter(2.0f, 3.0f), 2.0f, 1.5f, 1.33f, 0.0f, 0.0f, QUENLITE_LAYER_SIZES_DECREASING},
        {1e-30f, 2.0f, 1.5f, 1.33f, 0.0f, 0.0f, QUENLITE_OK},  // a core as small as any float
        {2.0f, 2.0f, 1.5f, 1.33f, 0.0f, 0.0f, QUENLITE_OK},    // a shell of no thickness
        {1.0f, 19900.0f, 1.5f, 1.0f, 0.0f, 0.0f, QUENLITE_LAYER_TOO_MANY_TERMS},
        {1.0f, 15000.0f, 1.5f, 1.0f, 0.0f, 0.0f, QUENLITE_OK},
        {1500.0f, 2000.0f, 10.0f, 1.5f, 10.0f, 0.0f, QUENLITE_LAYER_TOO_MANY_TERMS},  // |m_1| x_1 = 21213
        {1000.0f, 2000.0f, 10.0f, 1.5f, 10.0f, 0.0f, QUENLITE_OK},  // |m_1| x_1 = 14142
        {1.0f, 3e38f, 1.5f, 1.0f, 0.0f, 0.0f, QUENLITE_LAYER_TOO_MANY_TERMS},
        {1.0f, 2.0f, 1.5f, 1.33f, 0.0f, -0.5f, QUENLITE_OK},  // a gain medium, as for one layer
        {1.0f, 400.0f, 1.5f, 1.33f, 0.0f, -2.0f, QUENLITE_LAYER_NOT_FINITE},  // gain beyond the double range
    };
    const long count = sizeof cases / sizeof cases[0];
    std::vector<float> x, re, im;
    for (const Case& c : cases) {
        x.insert(x.end(), {c.x0, c.x1});
        re.insert(re.end(), {c.re0, c.re1});
        im.insert(im.end(), {c.im0, c.im1});
    }
    const float untouched = -7.0f;
    std::vector<float> out(4 * std::size_t(count), untouched);
    std::vector<int> status(std::size_t(count), -99);
    int expected_rejections = 0;
    for (const Case& c : cases) {
        expected_rejections += c.code != QUENLITE_OK;
    }
    const int rejected = quenlite_layered_spheres(count, 2, x.data(), re.data(), im.data(), 2, out.data(),
                                                  out.data() + count, out.data() + 2 * count, out.data() + 3 * count,
                                                  nullptr, nullptr, nullptr, nullptr, status.data(), 0);
    EXPECT_EQ(rejected, expected_rejections);
    for (long i = 0; i < count; ++i) {
        SCOPED_TRACE(::testing::Message() << "case " << i);
        EXPECT_EQ(status[std::size_t(i)], cases[i].code) << quenlite_status_text(status[std::size_t(i)]);
        for (int k = 0; k < 4; ++k) {
            const float v = out[std::size_t(k * count + i)];
            if (cases[i].code == QUENLITE_OK) {
                EXPECT_TRUE(std::isfinite(v));
            } else {
                EXPECT_EQ(v, untouched);
            }
        }
    }
}

// One layer is the homogeneous sphere: the same acceptance and codes as
// quenlite_spheres for every edge of it (its values are checked against
// the exact homogeneous table above).
TEST(layered_test, one_layer_is_checked_as_the_homogeneous_sphere)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const std::vector<float> x = {nan, -1.0f, 0.0f, std::nextafter(1e-6f, 0.0f), 1e-6f, 1.0f, 1.0f, 3000.0f,
                                  29.86f, 29.85f, 3e38f, 2000.0f, 1.0f, 102.78f, 5.0f};
    const std::vector<float> re = {1.5f, 1.5f, 1.5f, 1.5f, 1.5f, 0.0f, 9e-7f, 1.5f,
                                   100.0f, 100.0f, 3e38f, 1.33f, 1.5f, 29.0035f, 1.5f};
    const std::vector<float> im = {0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f,
                                   0.0f, 0.0f, 0.0f, 0.0f, -0.1f, 0.0f, 0.01f};
    const long count = long(x.size());
    std::vector<float> homogeneous(4 * x.size()), layered(4 * x.size());
    std::vector<int> status_h(x.size()), status_l(x.size());
    auto q = [&](std::vector<float>& v, int k) { return v.data() + k * count; };
    quenlite_spheres(count, x.data(), re.data(), im.data(), 2, q(homogeneous, 0), q(homogeneous, 1),
                     q(homogeneous, 2), q(homogeneous, 3), nullptr, nullptr, nullptr, nullptr, status_h.data(), 1);
    quenlite_layered_spheres(count, 1, x.data(), re.data(), im.data(), 2, q(layered, 0), q(layered, 1),
                             q(layered, 2), q(layered, 3), nullptr, nullptr, nullptr, nullptr, status_l.data(), 1);
    for (std::size_t i = 0; i < x.size(); ++i) {
        SCOPED_TRACE(::testing::Message() << "x " << x[i] << " m " << re[i] << "+" << im[i] << "i");
        ASSERT_EQ(status_l[i], status_h[i]);
    }
}

TEST(layered_test, rejects_bad_calls_in_order_and_writes_nothing)
{
    float x[2] = {1.0f, 2.0f}, re[2] = {1.5f, 1.33f}, im[2] = {0.0f, 0.0f};
    float q[4] = {-7.0f, -7.0f, -7.0f, -7.0f};
    float s[4][5];  // rows of 2 * 3 - 1 grid angles
    int status = -99;
    const double mu[2] = {1.0, -1.0};
    const double bad_mu[2] = {1.0, 1.5};
    auto grid = [&](long count, int layers, int nang, float* s1, int threads) {
        return quenlite_layered_spheres(count, layers, x, re, im, nang, &q[0], &q[1], &q[2], &q[3], s1, s[1], s[2],
                                        s[3], &status, threads);
    };
    auto at = [&](long count, int layers, long nmu, const double* cosines, int threads) {
        return quenlite_layered_spheres_at(count, layers, x, re, im, nmu, cosines, &q[0], &q[1], &q[2], &q[3], s[0],
                                           s[1], s[2], s[3], &status, threads);
    };
    EXPECT_EQ(grid(-1, 0, 1, nullptr, -1), QUENLITE_ERROR_COUNT);
    EXPECT_EQ(grid(1, 0, 1, nullptr, -1), QUENLITE_ERROR_LAYERS);
    EXPECT_EQ(grid(1, QUENLITE_MAX_LAYERS + 1, 1, nullptr, -1), QUENLITE_ERROR_LAYERS);
    EXPECT_EQ(grid(LONG_MAX / 2, 2, 1, nullptr, -1), QUENLITE_ERROR_LAYER_ARRAYS);
    EXPECT_EQ(grid(1, 2, 1, nullptr, -1), QUENLITE_ERROR_NANG);
    EXPECT_EQ(grid(1, 2, 20001, s[0], -1), QUENLITE_ERROR_NANG);
    EXPECT_EQ(grid(1, 2, 3, nullptr, -1), QUENLITE_ERROR_NULL_POINTER);  // three of four amplitude arrays
    EXPECT_EQ(grid(1, 2, 3, s[0], -1), QUENLITE_ERROR_THREADS);
    EXPECT_EQ(at(-1, 2, 0, nullptr, -1), QUENLITE_ERROR_COUNT);
    EXPECT_EQ(at(1, -3, 0, nullptr, -1), QUENLITE_ERROR_LAYERS);
    EXPECT_EQ(at(1, 2, 0, nullptr, -1), QUENLITE_ERROR_NMU);
    EXPECT_EQ(at(1, 2, 2, nullptr, -1), QUENLITE_ERROR_NULL_POINTER);
    EXPECT_EQ(at(1, 2, 2, bad_mu, -1), QUENLITE_ERROR_COSINE);
    EXPECT_EQ(at(1, 2, 2, mu, -1), QUENLITE_ERROR_THREADS);
    EXPECT_EQ(quenlite_layered_spheres(1, 2, nullptr, re, im, 2, &q[0], &q[1], &q[2], &q[3], nullptr, nullptr,
                                       nullptr, nullptr, &status, 1),
              QUENLITE_ERROR_NULL_POINTER);
    for (float v : q) {
        EXPECT_EQ(v, -7.0f);
    }
    EXPECT_EQ(status, -99);
    EXPECT_EQ(grid(0, 2, 2, s[0], 0), 0);
    for (int code : {QUENLITE_LAYER_SIZE_NOT_POSITIVE_FINITE, QUENLITE_LAYER_SIZES_DECREASING,
                     QUENLITE_LAYER_TOO_MANY_TERMS, QUENLITE_LAYER_NOT_FINITE, QUENLITE_ERROR_LAYERS,
                     QUENLITE_ERROR_LAYER_ARRAYS}) {
        EXPECT_STRNE(quenlite_status_text(code), "unknown status") << code;
    }
}

// The arrays of one layered call, each in a slot of its own in one buffer:
// a case moves one of them onto another, by a whole number of floats.
namespace layered_arrays {

enum LayeredArray { x, m_re, m_im, qext, qsca, qback, g, s1r, s1i, s2r, s2i, status, mu, kArrays };
constexpr long kCount = 3;
constexpr int kLayers = 2;
constexpr int kNang = 2;  // rows of 3 grid angles
constexpr long kNmu = 2;
constexpr long kRow = 2 * kNang - 1;
constexpr std::size_t kSlot = 128;  // bytes; every array fits in one
struct LayeredBuffer {
    std::vector<unsigned char> bytes = std::vector<unsigned char>(kSlot * (kArrays + 1), 0xa5);
    std::size_t offset[kArrays];
    LayeredBuffer()
    {
        for (int a = 0; a < kArrays; ++a) {
            offset[a] = kSlot * std::size_t(a + 1);
        }
    }
    template <class T>
    T* at(int a)
    {
        return reinterpret_cast<T*>(bytes.data() + offset[a]);
    }
    // m_re equal to x, so that the two may share storage.
    void write_inputs()
    {
        const float sizes[kCount * kLayers] = {0.5f, 1.0f, 1.0f, 3.0f, 2.0f, 2.5f};
        for (long k = 0; k < kCount * kLayers; ++k) {
            at<float>(x)[k] = sizes[k];
            at<float>(m_re)[k] = sizes[k];
            at<float>(m_im)[k] = 0.25f;
        }
        at<double>(mu)[0] = 0.5;
        at<double>(mu)[1] = -0.25;
    }
    int call(bool cosines)
    {
        float* const out[] = {at<float>(qext), at<float>(qsca), at<float>(qback), at<float>(g),
                              at<float>(s1r),  at<float>(s1i),  at<float>(s2r),   at<float>(s2i)};
        if (cosines) {
            return quenlite_layered_spheres_at(kCount, kLayers, at<float>(x), at<float>(m_re), at<float>(m_im),
                                               kNmu, at<double>(mu), out[0], out[1], out[2], out[3], out[4],
                                               out[5], out[6], out[7], at<int>(status), 1);
        }
        return quenlite_layered_spheres(kCount, kLayers, at<float>(x), at<float>(m_re), at<float>(m_im), kNang,
                                        out[0], out[1], out[2], out[3], out[4], out[5], out[6], out[7],
                                        at<int>(status), 1);
    }
};

}  // namespace layered_arrays

// Outputs that overlap an input or one another are refused before
// anything is written, judged by the lengths the call implies: x, m_re and
// m_im hold layers floats per sphere, the cosines nmu doubles. Arrays that
// only touch, and inputs that share storage, are fine and give the bits of
// separate arrays.
TEST(layered_test, refuses_overlapping_outputs_and_writes_nothing)
{
    using namespace layered_arrays;
    struct Case {
        const char* what;
        bool cosines;
        LayeredArray moved, onto;
        long floats;  // the moved array starts this many floats after the other's start
        bool overlaps;
    };
    const Case cases[] = {
        {"qext over the last layer of x", false, qext, x, kCount * kLayers - 1, true},
        {"qsca over the last layer of m_im", true, qsca, m_im, kCount * kLayers - 1, true},
        {"status inside g", false, status, g, 2, true},
        {"s2_im over the last s1_im", false, s2i, s1i, kRow * kCount - 1, true},
        {"s1_re over the last cosine", true, s1r, mu, 2 * kNmu - 1, true},
        {"qext right after the layers of x", false, qext, x, kCount * kLayers, false},
        {"qback right after the cosines", true, qback, mu, 2 * kNmu, false},
        {"m_re on x: inputs may share", false, m_re, x, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        LayeredBuffer separate;
        separate.write_inputs();
        ASSERT_EQ(separate.call(c.cosines), 0);
        LayeredBuffer b;
        b.offset[c.moved] = std::size_t(long(b.offset[c.onto]) + c.floats * 4);
        b.write_inputs();
        const std::vector<unsigned char> before = b.bytes;
        const int code = b.call(c.cosines);
        if (c.overlaps) {
            EXPECT_EQ(code, QUENLITE_ERROR_OVERLAP);
            EXPECT_TRUE(b.bytes == before);
            continue;
        }
        EXPECT_EQ(code, 0);
        const long row = c.cosines ? kNmu : kRow;
        for (int a : {qext, qsca, qback, g, s1r, s1i, s2r, s2i, status}) {
            const std::size_t bytes = 4 * std::size_t(kCount) * std::size_t(a >= s1r && a <= s2i ? row : 1);
            EXPECT_EQ(std::memcmp(b.bytes.data() + b.offset[a], separate.bytes.data() + separate.offset[a], bytes), 0)
                << "array " << a;
        }
    }
}

// A thread count beyond the CPUs uses the CPUs: no more threads are started
// than they allow, and the bits are those of one thread. Uncapped, the 240
// spheres (outer x 400 ... 1350, some 20 us each) would have been spread
// over some 50 threads.
TEST(layered_test, threads_beyond_the_cpus_start_no_more_than_the_cpus)
{
    const int cpus = quenlite::batch::available_cpus();
    const long count = 240;
    std::vector<float> x, re, im;
    for (long i = 0; i < count; ++i) {
        const float outer = 400.0f + 4.0f * static_cast<float>(i);
        x.insert(x.end(), {0.5f * outer, outer});
        re.insert(re.end(), {1.75f, 1.5f});
        im.insert(im.end(), {0.625f, 0.01f});
    }
    // The engine's own entry: its thread count is the one threads_started
    // reads (the shared library has a copy of its own).
    auto run = [&](int threads, std::vector<float>& q) {
        q.assign(4 * std::size_t(count), 0.0f);
        return quenlite::batch::layered_spheres_on_path(quenlite::active_code_path(), count, 2, x.data(), re.data(),
                                                        im.data(), 2, q.data(), q.data() + count, q.data() + 2 * count,
                                                        q.data() + 3 * count, nullptr, nullptr, nullptr, nullptr,
                                                        nullptr, threads);
    };
    std::vector<float> one;
    ASSERT_EQ(run(1, one), 0);
    for (int threads : {cpus + 1, 1000, INT_MAX}) {
        SCOPED_TRACE(threads);
        std::vector<float> q;
        const long before = quenlite::batch::threads_started();
        EXPECT_EQ(run(threads, q), 0);
        EXPECT_LE(quenlite::batch::threads_started() - before, cpus - 1);
        EXPECT_EQ(std::memcmp(q.data(), one.data(), q.size() * sizeof(float)), 0);
    }
}

// The same bits for every thread count, and for a sphere whatever its
// neighbours: a mixed batch of many layers, sizes and indices, with
// amplitudes, at one thread, three and all.
TEST(layered_test, results_do_not_depend_on_threads_or_neighbours)
{
    const int layers = 4;
    const long count = 600;
    std::vector<float> x, re, im;
    for (long i = 0; i < count; ++i) {
        const float outer = 0.05f + static_cast<float>((i * 37) % 400) * (i % 5 == 0 ? 2.0f : 0.1f);
        for (int j = 0; j < layers; ++j) {
            x.push_back(outer * static_cast<float>(j + 1) / layers);
            re.push_back(1.2f + 0.1f * static_cast<float>((i + j) % 6));
            im.push_back(j == (i % layers) ? 0.5f : 0.001f * static_cast<float>(i % 3));
        }
    }
    x[7 * layers] = -1.0f;  // a rejected sphere among them
    const std::size_t row = 2 * 5 - 1;
    auto run = [&](int threads, std::vector<float>& out, std::vector<int>& status) {
        out.assign(std::size_t(count) * (4 + 4 * row), 0.0f);
        status.assign(std::size_t(count), -1);
        float* o = out.data();
        const std::size_t a = std::size_t(count) * row;
        return quenlite_layered_spheres(count, layers, x.data(), re.data(), im.data(), 5, o, o + count,
                                        o + 2 * count, o + 3 * count, o + 4 * count, o + 4 * count + a,
                                        o + 4 * count + 2 * a, o + 4 * count + 3 * a, status.data(), threads);
    };
    std::vector<float> one, three, all;
    std::vector<int> st1, st3, st_all;
    EXPECT_EQ(run(1, one, st1), 1);
    EXPECT_EQ(run(3, three, st3), 1);
    EXPECT_EQ(run(0, all, st_all), 1);
    EXPECT_EQ(st1, st3);
    EXPECT_EQ(st1, st_all);
    EXPECT_EQ(std::memcmp(one.data(), three.data(), one.size() * sizeof(float)), 0);
    EXPECT_EQ(std::memcmp(one.data(), all.data(), one.size() * sizeof(float)), 0);
    // Sphere 11 alone gives the bits it gets in the batch.
    const long i = 11;
    Efficiencies e{0, 0, 0, 0, -1};
    quenlite_layered_spheres(1, layers, &x[i * layers], &re[i * layers], &im[i * layers], 2, &e.qext, &e.qsca,
                             &e.qback, &e.g, nullptr, nullptr, nullptr, nullptr, &e.status, 1);
    EXPECT_EQ(e.qext, one[std::size_t(i)]);
    EXPECT_EQ(e.g, one[std::size_t(3 * count + i)]);
}

// The same bits on every code path this CPU runs: a mixed batch whose size
// leaves partial lane groups, of two and three layers, sizes from 1e-3 to
// 5000 (past the lanes' largest series, computed alone), absorbing,
// lossless and amplifying layers (some of whose quotients leave the lanes'
// plain range and are recomputed by the scalar code, and some whose
// results leave the double range), on the grid and at cosines.
TEST(layered_test, every_code_path_gives_the_same_bits)
{
    using quenlite::CodePath;
    const CodePath paths[] = {CodePath::literal, CodePath::sse2, CodePath::avx2, CodePath::avx512};
    const double mu[] = {1.0, 0.8660254037844387, 0.1, 0.0, -0.5, -1.0};
    const long nmu = sizeof mu / sizeof mu[0];
    for (int layers : {2, 3}) {
        std::vector<float> x, re, im;
        std::uint32_t state = 12345;
        auto uniform = [&state]() {
            state = state * 1664525u + 1013904223u;
            return static_cast<double>(state >> 8) / 16777216.0;
        };
        const long random = 197;
        for (long i = 0; i < random; ++i) {
            const float outer = static_cast<float>(std::pow(10.0, -3.0 + 5.0 * uniform()));
            for (int j = 0; j < layers; ++j) {
                x.push_back(j == layers - 1 ? outer : outer * static_cast<float>((j + uniform()) / layers));
                re.push_back(static_cast<float>(0.5 + 2.5 * uniform()));
                const double r = uniform();
                im.push_back(static_cast<float>(r < 0.3 ? 0.0 : r < 0.8 ? std::pow(10.0, -3.0 + 3.0 * uniform())
                                                                       : 10.0 * uniform()));
            }
        }
        // Amplifying shells of x 10 ... 400, and one sphere past the lanes.
        const float gain[][3] = {{10.0f, 100.0f, -2.0f}, {40.0f, 400.0f, -0.5f}, {45.0f, 50.0f, -2.0f},
                                 {18.0f, 20.0f, -1.0f},  {1.0f, 400.0f, -2.0f},  {2500.0f, 5000.0f, 0.001f}};
        for (const auto& s : gain) {
            for (int j = 0; j < layers; ++j) {
                x.push_back(j == layers - 1 ? s[1] : s[0] * static_cast<float>(j + 1) / static_cast<float>(layers - 1));
                re.push_back(j == layers - 1 ? 1.33f : 1.5f);
                im.push_back(j == layers - 1 ? s[2] : 0.0f);
            }
        }
        const long count = long(x.size()) / layers;
        auto run = [&](CodePath path, bool cosines, std::vector<float>& out, std::vector<int>& status) {
            const std::size_t row = cosines ? std::size_t(nmu) : 2 * 7 - 1;
            const std::size_t a = std::size_t(count) * row;
            out.assign(std::size_t(count) * 4 + 4 * a, -7.0f);
            status.assign(std::size_t(count), -1);
            float* o = out.data();
            float* s = o + 4 * count;
            if (cosines) {
                return quenlite::batch::layered_spheres_at_on_path(path, count, layers, x.data(), re.data(), im.data(),
                                                                   nmu, mu, o, o + count, o + 2 * count, o + 3 * count,
                                                                   s, s + a, s + 2 * a, s + 3 * a, status.data(), 0);
            }
            return quenlite::batch::layered_spheres_on_path(path, count, layers, x.data(), re.data(), im.data(), 7, o,
                                                            o + count, o + 2 * count, o + 3 * count, s, s + a,
                                                            s + 2 * a, s + 3 * a, status.data(), 0);
        };
        for (bool cosines : {false, true}) {
            std::vector<float> reference;
            std::vector<int> reference_status;
            const int rejected = run(CodePath::scalar, cosines, reference, reference_status);
            EXPECT_GE(rejected, 1);  // amplifying spheres beyond the double range
            EXPECT_LT(rejected, 4);
            for (CodePath path : paths) {
                if (!quenlite::code_path_available(path)) {
                    continue;
                }
                SCOPED_TRACE(::testing::Message() << layers << " layers, " << quenlite::code_path_name(path)
                                                  << (cosines ? " at cosines" : " on the grid"));
                std::vector<float> out;
                std::vector<int> status;
                EXPECT_EQ(run(path, cosines, out, status), rejected);
                EXPECT_EQ(status, reference_status);
                EXPECT_EQ(std::memcmp(out.data(), reference.data(), out.size() * sizeof(float)), 0);
            }
        }
    }
}

// The grid's amplitudes are the bits of the sums at the grid's cosines
// whether the call's angular table holds a sphere's orders or not: with
// 20000 angles the table keeps 26 orders, enough for x = 2 and not for
// x = 30, whose sums run at the cosines themselves.
TEST(layered_test, grid_amplitudes_are_the_bits_of_the_sums_at_its_cosines)
{
    const int nang = 20000;
    const std::size_t row = 2 * nang - 1;
    const float x[4] = {1.0f, 2.0f, 15.0f, 30.0f};
    const float re[4] = {1.75f, 1.5f, 1.75f, 1.5f};
    const float im[4] = {0.625f, 0.01f, 0.625f, 0.01f};
    std::vector<double> mu(row);
    const double h = 0x1.921fb54442d18p+0 / (nang - 1);
    for (int k = 0; k < nang; ++k) {
        mu[std::size_t(k)] = 2 * k <= nang - 1 ? quenlite::cosine(k * h) : quenlite::sine_cosine((nang - 1 - k) * h).sin;
        mu[row - 1 - std::size_t(k)] = -mu[std::size_t(k)];
    }
    std::vector<float> grid(8 * row), at(8 * row);
    float q[8], q_at[8];
    auto part = [&](std::vector<float>& v, int k) { return v.data() + std::size_t(k) * 2 * row; };
    ASSERT_EQ(quenlite_layered_spheres(2, 2, x, re, im, nang, q, q + 2, q + 4, q + 6, part(grid, 0), part(grid, 1),
                                       part(grid, 2), part(grid, 3), nullptr, 0),
              0);
    ASSERT_EQ(quenlite_layered_spheres_at(2, 2, x, re, im, long(row), mu.data(), q_at, q_at + 2, q_at + 4, q_at + 6,
                                          part(at, 0), part(at, 1), part(at, 2), part(at, 3), nullptr, 0),
              0);
    EXPECT_EQ(std::memcmp(grid.data(), at.data(), grid.size() * sizeof(float)), 0);
    EXPECT_EQ(std::memcmp(q, q_at, sizeof q), 0);
}

// Distance in units of the last place of want.
double ulps(double got, double want)
{
    if (got == want) {
        return 0.0;
    }
    const double a = std::fabs(want);
    const double ulp = a > 0.0 ? std::nextafter(a, INFINITY) - a : std::numeric_limits<double>::denorm_min();
    return std::fabs(got - want) / ulp;
}

// The starting values' exponentials and the chains' cube root against the
// C library's (glibc's exp and expm1 are within about half an ulp of the
// true value, so a budget of 1.5 and 2.5 ulp leaves ours 1 and 2), over
// their whole ranges and at their ends.
TEST(layered_test, own_exponentials_and_cube_root_match_the_c_library)
{
    using namespace quenlite::batch;
    double worst[3] = {0.0, 0.0, 0.0};
    std::uint64_t state = 7;
    auto uniform = [&state]() {
        state = state * 6364136223846793005ull + 1442695040888963407ull;
        return static_cast<double>(state >> 11) * 0x1p-53;
    };
    for (int i = 0; i < 200000; ++i) {
        const double x = -745.0 + 1454.0 * uniform();
        worst[0] = std::fmax(worst[0], ulps(exponential(x), std::exp(x)));
        const double y = i % 2 == 0 ? -40.0 + 80.0 * uniform() : std::ldexp(uniform() - 0.5, -(i % 61));
        worst[1] = std::fmax(worst[1], ulps(exponential_minus_one(y), std::expm1(y)));
        const double a = std::pow(10.0, -30.0 + 40.0 * uniform());
        worst[2] = std::fmax(worst[2], ulps(cube_root(a), std::cbrt(a)));
    }
    std::printf("worst ulps: exp %.2f, expm1 %.2f, cube root %.2f\n", worst[0], worst[1], worst[2]);
    EXPECT_LE(worst[0], 1.5);
    EXPECT_LE(worst[1], 2.5);
    EXPECT_LE(worst[2], 8.0);
    const double inf = std::numeric_limits<double>::infinity();
    EXPECT_EQ(exponential(0.0), 1.0);
    EXPECT_EQ(exponential(710.0), inf);
    EXPECT_EQ(exponential(-746.0), 0.0);
    EXPECT_EQ(exponential(-inf), 0.0);
    EXPECT_TRUE(std::isnan(exponential(std::nan(""))));
    EXPECT_EQ(exponential_minus_one(0.0), 0.0);
    EXPECT_EQ(exponential_minus_one(1e-300), 1e-300);
    EXPECT_EQ(exponential_minus_one(-50.0), -1.0);
    EXPECT_EQ(exponential_minus_one(710.0), inf);
    EXPECT_TRUE(std::isnan(exponential_minus_one(std::nan(""))));
    EXPECT_LE(ulps(exponential(709.78), std::exp(709.78)), 1.5);
    EXPECT_LE(ulps(exponential(-740.0), std::exp(-740.0)), 1.0);  // subnormal: one rounding
    EXPECT_EQ(cube_root(27.0), 3.0);
}

// The internal entry the population engine uses: double inputs that are
// float values give the float entry's results, unrounded, with the
// coefficients that reproduce them.
TEST(layered_test, internal_entry_takes_float_or_double_inputs_alike)
{
    using namespace quenlite::batch;
    const float xf[3] = {0.75f, 2.0f, 6.0f}, ref[3] = {1.75f, 1.5f, 1.3359375f}, imf[3] = {0.625f, 0.0f, 0.0078125f};
    const double xd[3] = {0.75, 2.0, 6.0}, red[3] = {1.75, 1.5, 1.3359375}, imd[3] = {0.625, 0.0, 0.0078125};
    LayeredScratch scratch;
    LayeredEfficiencies from_float{}, from_double{};
    LayeredTerms terms{nullptr, 0};
    ASSERT_EQ(layered_sphere(3, xf, ref, imf, scratch, &from_float, nullptr), QUENLITE_OK);
    ASSERT_EQ(layered_sphere(3, xd, red, imd, scratch, &from_double, &terms), QUENLITE_OK);
    EXPECT_EQ(std::memcmp(&from_float, &from_double, sizeof from_float), 0);
    ASSERT_EQ(terms.nstop, 15);  // 6 + 4 * 6^0.3333 + 2 = 15.3
    double ext = 0.0;
    for (long n = 1; n <= terms.nstop; ++n) {
        ext += (2.0 * n + 1.0) * (terms.terms[n].ar + terms.terms[n].br);
    }
    EXPECT_NEAR(ext * 2.0 / 36.0, from_double.qext, 1e-15);
    float q[4];
    int status = -1;
    quenlite_layered_spheres(1, 3, xf, ref, imf, 2, &q[0], &q[1], &q[2], &q[3], nullptr, nullptr, nullptr, nullptr,
                             &status, 1);
    EXPECT_EQ(q[0], static_cast<float>(from_double.qext));
    EXPECT_EQ(q[3], static_cast<float>(from_double.g));
    const double bad[3] = {0.75, 0.5, 6.0};
    LayeredEfficiencies untouched{-1, -1, -1, -1};
    EXPECT_EQ(layered_sphere(3, bad, red, imd, scratch, &untouched, nullptr), QUENLITE_LAYER_SIZES_DECREASING);
    EXPECT_EQ(untouched.qext, -1.0);
}

}  // namespace
