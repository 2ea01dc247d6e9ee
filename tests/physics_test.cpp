// Physics the code does not restate: closed-form limits and conservation
// laws that any correct Mie series must satisfy.
#include "core_run.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>

namespace {

using quenlite::CSingle;
using namespace quenlite_test;
using cd = std::complex<double>;

cd as_complex(CSingle c) { return cd(c.re, c.im); }

TEST(physics_test, small_spheres_follow_the_rayleigh_limit)
{
    // For x -> 0, with K = (m^2 - 1)/(m^2 + 2):
    //   S1(theta) = -i x^3 K, S2(theta) = -i x^3 K cos(theta),
    //   qsca = 8/3 x^4 |K|^2, qback = 4 x^4 |K|^2,
    //   qext = 4 x Im K + qsca,
    // each with a relative correction of order x^2 (times |m|^2 for the
    // amplitude), so x = 0.01 must agree to about 1e-3.
    const struct {
        float x;
        CSingle m;
    } cases[] = {{0.01f, {1.5f, 0.0f}}, {0.01f, {1.33f, 0.1f}}, {0.005f, {2.0f, 1.0f}}, {0.01f, {1.05f, 0.0f}}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "x=" << c.x << " m=" << c.m.re << "+" << c.m.im << "i");
        const std::uint32_t nang = 7;
        const CoreRun r = run_core(c.x, c.m, nang);
        ASSERT_TRUE(r.computed);
        const double x = c.x;
        const cd m = as_complex(c.m);
        const cd k = (m * m - 1.0) / (m * m + 2.0);
        const double tol = 30.0 * x * x * std::norm(m);
        const double qsca = 8.0 / 3.0 * std::pow(x, 4) * std::norm(k);
        EXPECT_LT(relative_error(r.qsca, qsca), tol);
        EXPECT_LT(relative_error(r.qback, 4.0 * std::pow(x, 4) * std::norm(k)), tol);
        EXPECT_LT(relative_error(r.qext, 4.0 * x * k.imag() + qsca), tol);
        EXPECT_LT(std::fabs(r.gsca), tol);
        const cd s1 = cd(0, -1) * std::pow(x, 3) * k;
        for (std::uint32_t j = 1; j <= 2 * nang - 1; ++j) {
            const double cos_theta = std::cos(M_PI * (j - 1.0) / (2.0 * (nang - 1.0)));
            EXPECT_LT(std::abs(as_complex(r.s1[j]) - s1), tol * std::abs(s1)) << j;
            EXPECT_LT(std::abs(as_complex(r.s2[j]) - s1 * cos_theta), tol * std::abs(s1)) << j;
        }
    }
}

TEST(physics_test, a_lossless_sphere_removes_only_what_it_scatters)
{
    // qext comes from the forward amplitude and qsca from the sum of
    // |a_n|^2 + |b_n|^2: two different sums of up to nstop float terms.
    // Each rounds at every addition, so they agree to a few times nstop
    // float epsilons at worst; sqrt(nstop) times that is typical.
    const struct {
        float x;
        float m;
    } cases[] = {{0.5f, 1.33f}, {1.0f, 1.5f}, {3.0f, 2.0f}, {10.0f, 1.33f}, {25.0f, 3.0f},
                 {100.0f, 1.5f}, {400.0f, 1.33f}, {1000.0f, 1.2f}, {2500.0f, 1.05f}, {5.0f, 100.0f}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "x=" << c.x << " m=" << c.m);
        const CoreRun r = run_core(c.x, {c.m, 0.0f}, 2);
        ASSERT_TRUE(r.computed);
        const double nstop = c.x + 4.0 * std::cbrt(c.x) + 2.0;
        EXPECT_LT(relative_error(r.qext, r.qsca), 4.0 * nstop * 0x1p-24);
    }
}

TEST(physics_test, an_absorbing_sphere_extinguishes_more_than_it_scatters)
{
    for (float x : {0.1f, 1.0f, 10.0f, 300.0f}) {
        for (float k : {1e-3f, 0.1f, 2.0f}) {
            SCOPED_TRACE(testing::Message() << "x=" << x << " k=" << k);
            const CoreRun r = run_core(x, {1.5f, k}, 2);
            ASSERT_TRUE(r.computed);
            EXPECT_GT(r.qext, r.qsca);
            EXPECT_GT(r.qsca, 0.0f);
        }
    }
}

TEST(physics_test, extinction_tends_to_twice_the_geometric_cross_section)
{
    // The extinction paradox: qext -> 2 for large spheres, approached from
    // above as 2 + O(x^(-2/3)) for an absorbing sphere.
    double previous_excess = 1.0;
    for (float x : {50.0f, 200.0f, 1000.0f, 1900.0f}) {
        SCOPED_TRACE(x);
        const CoreRun r = run_core(x, {1.5f, 0.1f}, 2);
        ASSERT_TRUE(r.computed);
        const double excess = r.qext - 2.0;
        EXPECT_GT(excess, 0.0);
        EXPECT_LT(excess, 2.0 * std::pow(x, -2.0 / 3.0));
        EXPECT_LT(excess, previous_excess);
        previous_excess = excess;
    }
}

TEST(physics_test, asymmetry_lies_between_minus_one_and_one)
{
    for (float x : {0.3f, 3.0f, 30.0f, 200.0f}) {
        for (CSingle m : {CSingle{1.01f, 0}, CSingle{1.5f, 0.01f}, CSingle{10.0f, 10.0f}}) {
            SCOPED_TRACE(testing::Message() << "x=" << x << " m=" << m.re << "+" << m.im << "i");
            const CoreRun r = run_core(x, m, 2);
            ASSERT_TRUE(r.computed);
            EXPECT_GT(r.gsca, -1.0f);
            EXPECT_LT(r.gsca, 1.0f);
        }
    }
}

}  // namespace
