// quenlite_spheres_at against exact amplitudes at double cosines
// (cosine_reference.txt, from make_cosine_reference.py): the error relative
// to the largest |S| of the sphere must stay at the float series' level at
// every angle, those closer to 0 and 180 degrees than float cosines can
// resolve included. Prints the worst errors, measured and with the cosines
// rounded to float, for the README.
#include "batch_test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <complex>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

namespace {

using namespace quenlite_batch_test;

struct Sphere {
    float x, m_re, m_im;
    std::vector<double> mu;
    std::vector<std::complex<double>> s1, s2;
};

std::vector<Sphere> read_table()
{
    std::ifstream in(QUENLITE_COSINE_REFERENCE);
    std::vector<Sphere> out;
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream f(line);
        std::string tag;
        f >> tag;
        if (tag == "sphere") {
            Sphere s;
            f >> s.x >> s.m_re >> s.m_im;
            out.push_back(s);
        } else if (tag == "mu") {
            double mu, a, b, c, d;
            f >> mu >> a >> b >> c >> d;
            out.back().mu.push_back(mu);
            out.back().s1.emplace_back(a, b);
            out.back().s2.emplace_back(c, d);
        }
    }
    return out;
}

// Largest |S - S_exact| over both functions and all angles, relative to the
// largest |S_exact|.
double worst_error(const Sphere& s, const std::vector<double>& mu)
{
    const long n = static_cast<long>(mu.size());
    Results r(1, mu.size());
    EXPECT_EQ(quenlite_spheres_at(1, &s.x, &s.m_re, &s.m_im, n, mu.data(), r.qext.data(), r.qsca.data(),
                                  r.qback.data(), r.g.data(), r.s1r.data(), r.s1i.data(), r.s2r.data(), r.s2i.data(),
                                  nullptr, 1),
              0);
    double scale = 0.0, worst = 0.0;
    for (long j = 0; j < n; ++j) {
        scale = std::max({scale, std::abs(s.s1[j]), std::abs(s.s2[j])});
        worst = std::max({worst, std::abs(std::complex<double>(r.s1r[j], r.s1i[j]) - s.s1[j]),
                          std::abs(std::complex<double>(r.s2r[j], r.s2i[j]) - s.s2[j])});
    }
    return worst / scale;
}

TEST(batch_cosine_accuracy_test, amplitudes_at_double_cosines_match_the_exact_table)
{
    const std::vector<Sphere> table = read_table();
    ASSERT_EQ(table.size(), 6u);
    for (const Sphere& s : table) {
        SCOPED_TRACE(s.x);
        ASSERT_EQ(s.mu.size(), 23u);
        const double err = worst_error(s, s.mu);
        std::vector<double> float_mu(s.mu.size());
        std::transform(s.mu.begin(), s.mu.end(), float_mu.begin(), [](double v) { return double(float(v)); });
        const double err_float_mu = worst_error(s, float_mu);
        std::printf("x %-6g m %g%+gi: largest error %.2e of max |S|; with float cosines %.2e\n", s.x, s.m_re, s.m_im,
                    err, err_float_mu);
        // Measured at most 1.4e-6 (x = 2000): the float coefficients a_n and
        // b_n carry the series' single-precision error, and the double sums
        // add nothing visible to it. Cosines rounded to float cost 1.8e-2
        // there; the budget leaves room for another C library's sin and cos.
        EXPECT_LT(err, 5e-6);
    }
}

}  // namespace
