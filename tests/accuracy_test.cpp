// The core against exact Mie values: tests/reference/mie_reference.txt holds
// qext, qsca, qback, g and S1, S2 computed at high precision for float
// inputs (tests/reference/make_reference.py). Each regime has tolerances a
// float computation can meet; the worst row of each is printed on failure.
#include "core_run.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace {

using cd = std::complex<double>;
using namespace quenlite_test;

struct RefCase {
    float x;
    quenlite::CSingle m;
    std::uint32_t nang;
    std::string regime;
    double q[4];  // qext, qsca, qback, g
    std::vector<cd> s1, s2;
};

std::vector<RefCase> read_reference(const char* path)
{
    std::ifstream in(path);
    std::vector<RefCase> cases;
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream f(line);
        std::string tag;
        f >> tag;
        if (tag == "case") {
            RefCase c;
            std::string x, re, im;
            f >> x >> re >> im >> c.nang >> c.regime >> c.q[0] >> c.q[1] >> c.q[2] >> c.q[3];
            // The table stores the float inputs exactly (as shortest doubles).
            c.x = std::strtof(x.c_str(), nullptr);
            c.m = {std::strtof(re.c_str(), nullptr), std::strtof(im.c_str(), nullptr)};
            cases.push_back(c);
        } else if (tag == "amp") {
            int k;
            double v[4];
            f >> k >> v[0] >> v[1] >> v[2] >> v[3];
            cases.back().s1.emplace_back(v[0], v[1]);
            cases.back().s2.emplace_back(v[2], v[3]);
        }
    }
    return cases;
}

// Relative tolerances of one regime: for qext, qsca, qback, g, and for the
// amplitudes, whose error is taken over the grid relative to the largest
// reference |S|. g_floor is an absolute allowance for g, which for small
// spheres is itself of order x^2 and is formed by cancellation.
struct Tolerance {
    double q[4];
    double s;
    double g_floor;
    const char* why;
};

const std::map<std::string, Tolerance> kTolerances = {
    {"small", {{2e-5, 2e-5, 2e-5, 0}, 2e-5, 1e-5,
               "a few float roundings; g ~ x^2 is a difference of nearly equal sums, so only an "
               "absolute bound holds"}},
    {"moderate", {{1e-5, 1e-5, 1e-4, 1e-5}, 1e-5, 0,
                  "tens of terms, each rounded; qback is an alternating sum that cancels"}},
    {"absorbing", {{5e-6, 5e-6, 5e-5, 5e-6}, 5e-6, 0, "absorption damps the resonances, little amplification"}},
    {"high-index", {{1e-4, 1e-4, 5e-3, 1e-4}, 1e-4, 0,
                    "narrow resonances of a high-index sphere amplify float rounding of the input "
                    "and of D_n"}},
    {"large", {{2e-5, 2e-5, 5e-3, 2e-5}, 2e-5, 0,
               "thousands of rounded terms; qback is a sum cancelling to about 1e-3 of its terms"}},
    {"matched", {{1e-5, 1e-5, 1e-2, 1e-5}, 1e-5, 0,
                 "m near 1: the coefficients are small differences; qback cancels most"}},
    {"pole", {{1e-3, 1e-3, 3e-2, 1e-3}, 1e-3, 0,
              "lossless spheres at the term limit whose D_n recurrence crosses thousands of poles and met "
              "an exactly zero denominator; float x one ulp away, which never meets it, is as far off "
              "(x = 102.78, m = 29.0035: 8e-4 in qext, 2e-2 in qback), so this is the conditioning of "
              "the region, not the guard"}},
    {"sweep", {{1e-4, 1e-4, 2e-3, 1e-4}, 1e-4, 1e-5, "the whole range of x for four m, the loosest of the above"}},
};

TEST(accuracy_test, agrees_with_exact_mie_values_in_every_regime)
{
    const std::vector<RefCase> cases = read_reference(QUENLITE_REFERENCE_TABLE);
    ASSERT_GT(cases.size(), 100u);
    const char* names[5] = {"qext", "qsca", "qback", "g", "S1,S2"};
    // Worst excess over tolerance per regime and quantity, for the report.
    std::map<std::string, std::string> worst;
    std::map<std::string, double> worst_ratio;
    for (const RefCase& c : cases) {
        const auto tol = kTolerances.find(c.regime);
        ASSERT_NE(tol, kTolerances.end()) << c.regime;
        const CoreRun r = run_core(c.x, c.m, c.nang);
        ASSERT_TRUE(r.computed) << c.x;
        const float got[4] = {r.qext, r.qsca, r.qback, r.gsca};
        double err[5];
        double allowed[5];
        for (int k = 0; k < 4; ++k) {
            err[k] = std::fabs(got[k] - c.q[k]);
            allowed[k] = tol->second.q[k] * std::fabs(c.q[k]) + (k == 3 ? tol->second.g_floor : 0.0);
        }
        double scale = 0;
        double amp_err = 0;
        for (std::size_t k = 0; k < c.s1.size(); ++k) {
            scale = std::max({scale, std::abs(c.s1[k]), std::abs(c.s2[k])});
            amp_err = std::max({amp_err, std::abs(cd(r.s1[k + 1].re, r.s1[k + 1].im) - c.s1[k]),
                                std::abs(cd(r.s2[k + 1].re, r.s2[k + 1].im) - c.s2[k])});
        }
        err[4] = amp_err;
        allowed[4] = tol->second.s * scale;
        for (int k = 0; k < 5; ++k) {
            const std::string key = c.regime + " " + names[k];
            const double ratio = err[k] / allowed[k];
            if (ratio > worst_ratio[key]) {
                worst_ratio[key] = ratio;
                std::ostringstream row;
                row << key << ": x=" << c.x << " m=" << c.m.re << "+" << c.m.im << "i error " << err[k]
                    << " allowed " << allowed[k] << " (" << tol->second.why << ")";
                worst[key] = row.str();
            }
        }
    }
    for (const auto& [key, ratio] : worst_ratio) {
        EXPECT_LE(ratio, 1.0) << worst[key];
    }
}

// Small spheres with an index near 1, where single precision loses qsca:
// points of the accuracy map (tests/reference/accuracy_map.txt, exact
// values) with the relative error measured there, rounded up. The README's
// map and the Python warning publish these errors; a change that makes
// any of them worse must show here.
struct MapPoint {
    float x, m_re, m_im;
    double qsca;   // exact
    double bound;  // measured relative error of qsca, rounded up
};

const MapPoint kMapPoints[] = {
    {9.999999974752427e-07f, 0.9998999834060669f, 0.0f, 1.1856180644206911e-32, 16},  // 16 times too large
    {9.999999974752427e-07f, 1.000100016593933f, 0.0f, 1.1855390127366582e-32, 8.7},
    {9.999999974752427e-07f, 1.0099999904632568f, 0.0f, 1.1811834931317176e-28, 0.029},
    {9.999999974752427e-07f, 1.100000023841858f, 0.0f, 1.1412937929119916e-26, 0.0031},
    {9.999999747378752e-06f, 0.9998999834060669f, 0.0f, 1.1856179565423968e-28, 0.046},
    {0.0010000000474974513f, 1.000100016593933f, 0.0f, 1.1855387758611151e-20, 0.0012},
    {0.0010000000474974513f, 1.000100016593933f, 0.0010000000474974513f, 1.1970014842235483e-18, 8.5e-06},
    {0.009999999776482582f, 0.9900000095367432f, 0.0f, 1.1890346369238052e-12, 6.3e-06},
    {1.0f, 1.000100016593933f, 0.0f, 8.092916511688636e-09, 0.00042},
    {0.10000000149011612f, 0.8999999761581421f, 0.0010000000474974513f, 1.2131164889869162e-06, 4.3e-07},
};

TEST(accuracy_test, small_spheres_near_index_one_keep_the_published_error)
{
    for (const MapPoint& p : kMapPoints) {
        const CoreRun r = run_core(p.x, {p.m_re, p.m_im}, 2);
        ASSERT_TRUE(r.computed);
        EXPECT_LE(relative_error(r.qsca, p.qsca), p.bound)
            << "x=" << p.x << " m=" << p.m_re << "+" << p.m_im << "i qsca " << r.qsca << " exact " << p.qsca;
    }
}

}  // namespace
