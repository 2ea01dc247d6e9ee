// The Mie core: published values, the limits on both sides of their
// boundaries with the exact texts, the angle grid and its symmetries.
#include "core_run.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

using quenlite::CSingle;
using namespace quenlite_test;

// A value quoted to a number of decimals; it holds to half a unit in the
// last of them.
struct Quoted {
    double value;
    int decimals;  // 0: not quoted
};

struct Known {
    float x;
    CSingle m;
    Quoted qext, qsca, qback, gsca;
};

// Reference values of Mie theory, to the decimals quoted.
const Known kKnown[] = {
    {1.0f, {1.5f, 0.0f}, {0.215097, 6}, {0.215097, 6}, {0.186586, 6}, {0.198942, 6}},
    {3.0f, {1.33f, 0.0f}, {1.7534, 4}, {1.7534, 4}, {0, 0}, {0.78320, 5}},
    {0.1f, {1.33f, 0.1f}, {0.022574, 6}, {0.0000121, 7}, {0.0000181, 7}, {0.001828, 6}},
};

void expect_quoted(const char* what, float got, Quoted want)
{
    if (want.decimals > 0) {
        EXPECT_NEAR(got, want.value, 0.5 * std::pow(10.0, -want.decimals)) << what;
    }
}

TEST(bhmie_test, reproduces_reference_efficiencies)
{
    for (const Known& k : kKnown) {
        SCOPED_TRACE(testing::Message() << "x=" << k.x << " m=" << k.m.re << "+" << k.m.im << "i");
        const CoreRun r = run_core(k.x, k.m, 2);
        ASSERT_TRUE(r.computed);
        EXPECT_EQ(r.printed, "");
        expect_quoted("qext", r.qext, k.qext);
        expect_quoted("qsca", r.qsca, k.qsca);
        expect_quoted("qback", r.qback, k.qback);
        expect_quoted("gsca", r.gsca, k.gsca);
    }
}

TEST(bhmie_test, efficiencies_do_not_depend_on_the_angle_count)
{
    // 0 and 180 degrees are always built from mu = 1, so qext and qback are
    // the same bits whatever the grid.
    const CSingle m{1.5f, 0.01f};
    const CoreRun base = run_core(10.0f, m, 2);
    for (std::uint32_t nang : {3u, 91u, 1000u, 20000u}) {
        SCOPED_TRACE(nang);
        const CoreRun r = run_core(10.0f, m, nang);
        EXPECT_EQ(bits_of(r.qext), bits_of(base.qext));
        EXPECT_EQ(bits_of(r.qsca), bits_of(base.qsca));
        EXPECT_EQ(bits_of(r.qback), bits_of(base.qback));
        EXPECT_EQ(bits_of(r.gsca), bits_of(base.gsca));
    }
}

struct LimitRow {
    const char* what;
    float x;
    CSingle m;
    std::uint32_t nang;
    const char* printed;  // nullptr: computed, nothing printed
};

const float kInf = std::numeric_limits<float>::infinity();
const float kNaN = std::numeric_limits<float>::quiet_NaN();

const LimitRow kLimits[] = {
    {"largest angle count", 1.0f, {1.5f, 0}, 20000, nullptr},
    {"one angle too many", 1.0f, {1.5f, 0}, 20001, " STOP '***Error: NANG > MXNANG in bhmie"},
    {"negative count read unsigned", 1.0f, {1.5f, 0}, 0xffffffffu, " STOP '***Error: NANG > MXNANG in bhmie"},
    {"fewest angles", 1.0f, {1.5f, 0}, 2, nullptr},
    {"one angle", 1.0f, {1.5f, 0}, 1, " Error: NANG < 2 in bhmie \n"},
    {"no angle", 1.0f, {1.5f, 0}, 0, " Error: NANG < 2 in bhmie \n"},
    {"table of exactly 3000", 29.85f, {100.0f, 0}, 2, nullptr},
    {"table of 3001", 29.86f, {100.0f, 0}, 2,
     " x, nmx, nmxx, cxref 29.860001 3001 3000  \n  xstop nstop ymod 44.268162 44 2986.000000 \n"
     " Error: NMX > NMXX= 3000 \n"},
    {"x = 0", 0.0f, {1.5f, 0}, 2, " Error: X not positive and finite in bhmie \n"},
    {"x = -1", -1.0f, {1.5f, 0}, 2, " Error: X not positive and finite in bhmie \n"},
    {"x not-a-number", kNaN, {1.5f, 0}, 2, " Error: X not positive and finite in bhmie \n"},
    {"x infinite", kInf, {1.5f, 0}, 2, " Error: X not positive and finite in bhmie \n"},
    {"m not-a-number", 1.0f, {kNaN, 0}, 2, " Error: M not finite in bhmie \n"},
    {"m infinite imaginary part", 1.0f, {1.5f, -kInf}, 2, " Error: M not finite in bhmie \n"},
    // The counts are formed at full width and printed clamped to the
    // largest int.
    {"x far beyond the term limit", 3e9f, {1.5f, 0}, 2,
     " x, nmx, nmxx, cxref 3000000000.000000 2147483647 3000  \n"
     "  xstop nstop ymod 3000005888.000000 2147483647 4499999744.000000 \n"
     " Error: NMX > NMXX= 3000 \n"},
    {"m*x overflows float", 1e38f, {100.0f, 100.0f}, 2,
     " x, nmx, nmxx, cxref 99999996802856924650656260769173209088.000000 2147483647 3000  \n"
     "  xstop nstop ymod 99999996802856924650656260769173209088.000000 2147483647 -nan \n"
     " Error: NMX > NMXX= 3000 \n"},
};

TEST(bhmie_test, limits_accept_or_reject_with_the_exact_text)
{
    for (const LimitRow& row : kLimits) {
        SCOPED_TRACE(row.what);
        const CoreRun r = run_core(row.x, row.m, row.nang);
        if (row.printed == nullptr) {
            EXPECT_TRUE(r.computed);
            EXPECT_EQ(r.printed, "");
            EXPECT_TRUE(std::isfinite(r.qext) && std::isfinite(r.qsca) && std::isfinite(r.qback) &&
                        std::isfinite(r.gsca));
        } else {
            EXPECT_FALSE(r.computed);
            EXPECT_EQ(r.printed, row.printed);
            EXPECT_TRUE(untouched(r)) << "a rejected request wrote to the caller's storage";
        }
    }
}

TEST(bhmie_test, fills_exactly_the_grid_indices)
{
    for (std::uint32_t nang : {2u, 3u, 17u}) {
        SCOPED_TRACE(nang);
        const CoreRun r = run_core(2.0f, {1.5f, 0.1f}, nang);
        const std::size_t last = 2 * nang - 1;
        EXPECT_TRUE(same_bits(r.s1[0], {kCanary, kCanary}) && same_bits(r.s2[0], {kCanary, kCanary}));
        EXPECT_TRUE(same_bits(r.s1[last + 1], {kCanary, kCanary}) && same_bits(r.s2[last + 1], {kCanary, kCanary}));
        for (std::size_t k = 1; k <= last; ++k) {
            EXPECT_NE(bits_of(r.s1[k].re), bits_of(kCanary)) << k;
            EXPECT_NE(bits_of(r.s2[k].im), bits_of(kCanary)) << k;
        }
    }
}

TEST(bhmie_test, coinciding_angles_of_two_grids_agree_to_the_bit)
{
    // nang = 3 has steps of 45 degrees and nang = 5 of 22.5: index k of the
    // first is index 2k-1 of the second, and the angles are the same floats
    // since halving the step is exact. A 90-degree entry that also took the
    // supplementary sum (index nang) would break the agreement with nang = 2.
    const CSingle m{1.33f, 0.05f};
    const CoreRun two = run_core(5.0f, m, 2);
    const CoreRun three = run_core(5.0f, m, 3);
    const CoreRun five = run_core(5.0f, m, 5);
    for (std::size_t k = 1; k <= 5; ++k) {
        SCOPED_TRACE(k);
        EXPECT_TRUE(same_bits(three.s1[k], five.s1[2 * k - 1]));
        EXPECT_TRUE(same_bits(three.s2[k], five.s2[2 * k - 1]));
    }
    for (std::size_t k = 1; k <= 3; ++k) {
        SCOPED_TRACE(k);
        EXPECT_TRUE(same_bits(two.s1[k], three.s1[2 * k - 1]));
        EXPECT_TRUE(same_bits(two.s2[k], three.s2[2 * k - 1]));
    }
}

TEST(bhmie_test, forward_and_backward_amplitudes_are_symmetric_to_the_bit)
{
    // At 0 degrees pi_n = tau_n, so S1 = S2; at 180 degrees they differ in
    // sign only. Both hold exactly, not just to rounding.
    const struct {
        float x;
        CSingle m;
        std::uint32_t nang;
    } cases[] = {{0.1f, {1.33f, 0.1f}, 10}, {1.0f, {1.5f, 0}, 2}, {50.0f, {1.5f, 0.01f}, 7}, {700.0f, {2.0f, 1.0f}, 4}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.x);
        const CoreRun r = run_core(c.x, c.m, c.nang);
        const std::size_t last = 2 * c.nang - 1;
        EXPECT_TRUE(same_bits(r.s1[1], r.s2[1]));
        EXPECT_TRUE(same_bits(r.s2[last], negated(r.s1[last])));
    }
}

}  // namespace
