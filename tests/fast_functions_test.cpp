// The fast path's own forms of shared computations against the forms the
// reference path uses, bit for bit: the grid cosines (in pairs and in
// quads) and the logarithmic-derivative table.
#include "limits_and_paths.h"
#include "series/grid_cosine_fast.h"
#include "series/series_paths.h"
#include "series/term_counts.h"
#include "simd/dispatch.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

namespace {

using namespace quenlite;

bool same_bits(float a, float b) { return std::memcmp(&a, &b, sizeof a) == 0; }

TEST(fast_functions_test, grid_cosines_are_the_c_librarys)
{
    // 3346, 7712 and 9873 hold arguments whose cosine lies within 2^-47 of
    // a float rounding boundary, where the polynomial cannot decide and the
    // C library is called (bench/cosine_sweep covers every grid).
    for (std::uint32_t nang : {2u, 3u, 91u, 181u, 3346u, 7712u, 9873u, MXNANG}) {
        const float dtheta = angle_step(nang);
        std::vector<float> mu(std::size_t{nang} + 1);
        grid_cosines_fast(1, nang, dtheta, mu.data());
        int failures = 0;
        for (std::uint32_t j = 1; j <= nang; ++j) {
            const float fast = mu[j];
            const float reference = grid_cosine(j, dtheta);
            if (!same_bits(fast, reference) && ++failures <= 5) {
                ADD_FAILURE() << "nang " << nang << " j " << j << ": " << fast << " against " << reference;
            }
        }
    }
}

TEST(fast_functions_test, four_lane_grid_cosines_are_the_c_librarys)
{
    if (!code_path_available(CodePath::avx2)) {
        GTEST_SKIP() << "no AVX2 on this CPU";
    }
    // Filled in pieces of every length up to seven, as the chain's steps
    // share them out, so that every remainder of the quads is taken.
    for (std::uint32_t nang : {2u, 3u, 5u, 91u, 3346u, 7712u, 9873u, MXNANG}) {
        const float dtheta = angle_step(nang);
        std::vector<float> mu(std::size_t{nang} + 1);
        std::uint32_t piece = 1;
        for (std::uint32_t first = 1; first <= nang; first += piece, piece = piece % 7 + 1) {
            grid_cosines_avx2(first, std::min(nang, first + piece - 1), dtheta, mu.data());
        }
        int failures = 0;
        for (std::uint32_t j = 1; j <= nang; ++j) {
            if (!same_bits(mu[j], grid_cosine(j, dtheta)) && ++failures <= 5) {
                ADD_FAILURE() << "nang " << nang << " j " << j;
            }
        }
    }
}

TEST(fast_functions_test, log_derivative_tables_match_the_recurrence_as_it_reads)
{
    struct Row {
        float x;
        CSingle m;
        long top;  // 0: the request's own starting order
        const char* what;
    };
    const Row rows[] = {
        {1.0f, {1.5f, 0.0f}, 0, "real index: the float recurrence"},
        {1.0f, {1.5f, -0.0f}, 0, "real index with a negative zero imaginary part"},
        // Found by search: D_3 + 3/y rounds to exactly zero at k = 2.
        {0x1.47e706p+2f, {1.0f, 0.0f}, 5, "the zero-denominator guard in the real recurrence"},
        {0x1p-149f, {1.5f, 0.0f}, 0, "a subnormal y: infinite reciprocals"},
        {2000.0f, {1.33f, 0.0f}, 0, "a long real chain"},
        {10.0f, {1.5f, 0.01f}, 0, "absorbing index: the complex recurrence"},
        {3.0f, {-1.5f, 0.0f}, 0, "negative real index: the complex recurrence"},
        {1.0f, {0.0f, 2.0f}, 0, "imaginary index"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        const CSingle y = Cmul(as_complex(r.x), r.m);
        const long top = r.top != 0 ? r.top : static_cast<long>(term_counts(r.x, y).nstart);
        std::vector<CSingle> fast(std::size_t(top) + 1), reference(fast.size());
        long steps = 0;
        log_derivatives_fast(y, top, fast.data(), [&](long) { ++steps; });
        log_derivatives_literal(y, top, reference.data());
        EXPECT_EQ(steps, top - 1);
        EXPECT_EQ(std::memcmp(fast.data() + 1, reference.data() + 1, std::size_t(top) * sizeof(CSingle)), 0);
    }
}

}  // namespace
