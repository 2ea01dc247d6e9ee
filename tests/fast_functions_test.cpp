// The fast path's own forms of shared computations against the forms the
// reference path uses, bit for bit: the grid cosines (in pairs and in
// quads), the term counts and the logarithmic-derivative table.
#include "limits_and_paths.h"
#include "series/grid_cosine_fast.h"
#include "series/series_paths.h"
#include "series/term_count_powers.h"
#include "series/term_counts.h"
#include "simd/dispatch.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <utility>
#include <vector>

namespace {

using namespace quenlite;

bool same_bits(float a, float b) { return std::memcmp(&a, &b, sizeof a) == 0; }

bool same_counts(const TermCounts& a, const TermCounts& b)
{
    return same_bits(a.xstop, b.xstop) && same_bits(a.ymod, b.ymod) &&
           std::memcmp(&a.nstop, &b.nstop, sizeof a.nstop) == 0 && std::memcmp(&a.nmx, &b.nmx, sizeof a.nmx) == 0 &&
           std::memcmp(&a.nstart, &b.nstart, sizeof a.nstart) == 0;
}

float float_of_bits(std::uint32_t bits)
{
    float v;
    std::memcpy(&v, &bits, sizeof v);
    return v;
}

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

// A wrong digit in a tabulated power would move the counts' bracket off the
// C library's pow; the sweep below might not land on the sizes it serves.
TEST(fast_functions_test, tabulated_powers_are_within_an_ulp_of_the_c_librarys)
{
    const struct {
        const PowerTableData& table;
        double a;
    } tables[] = {{kPowers0_3333, 0.3333}, {kPowersThird, 1.0 / 3.0}};
    for (const auto& t : tables) {
        std::vector<std::pair<double, double>> entries;  // base, tabulated power
        for (int q = -8; q < 8; ++q) {
            entries.emplace_back(std::ldexp(1.0, 16 * q), t.table.of_sixteens[q + 8]);
        }
        for (int r = 0; r < 16; ++r) {
            entries.emplace_back(std::ldexp(1.0, r), t.table.of_two[r]);
        }
        for (int j = 0; j < 64; ++j) {
            entries.emplace_back(1.0 + (2 * j + 1) / 128.0, t.table.of_centre[j]);
        }
        for (const auto& [base, power] : entries) {
            const double library = std::pow(base, t.a);
            EXPECT_TRUE(library >= std::nextafter(power, 0.0) && library <= std::nextafter(power, 2 * power))
                << std::hexfloat << base << "^" << t.a << ": " << power << " against " << library;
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

TEST(fast_functions_test, term_counts_are_the_c_librarys)
{
    // Every 331st float from 2^-126 to the largest, once as x with y = x
    // (both powers see the same float) and once under an absorbing index.
    int failures = 0;
    const auto check = [&failures](float x, CSingle y) {
        if (!same_counts(term_counts_fast(x, y), term_counts(x, y)) && ++failures <= 5) {
            ADD_FAILURE() << "x " << std::hexfloat << x << " y " << y.re << " " << y.im;
        }
    };
    for (std::uint32_t bits = 0x00800000u; bits <= 0x7f7fffffu; bits += 331) {
        const float x = float_of_bits(bits);
        check(x, as_complex(x));
        check(x, Cmul(as_complex(x), CSingle{1.33f, 0.25f}));
    }
    // Where the counts lie at or next to a rounding boundary and the C
    // library decides: exact cubes for nstart (m x = 1, 8, 1000) and sizes
    // whose xstop is within 2^-44 of a float boundary, with their float
    // neighbours; then the edges of the input range, an overflowing m x,
    // and zero and subnormal arguments the requests never carry.
    const float boundaries[] = {1.0f,           8.0f,           1000.0f,       0x1.1bc0f2p+0f,
                                0x1.874012p-2f, 0x1.49e0c2p-3f, 0x1.8c408ep-8f};
    for (const float centre : boundaries) {
        float x = centre;
        for (int i = 0; i < 64; ++i) {
            x = std::nextafter(x, 0.0f);
        }
        for (int i = 0; i <= 128; ++i, x = std::nextafter(x, FLT_MAX)) {
            check(x, as_complex(x));
        }
    }
    const float huge = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    check(1e-6f, CSingle{1e-12f, 0.0f});
    check(FLT_MAX, as_complex(FLT_MAX));
    check(FLT_MAX, CSingle{huge, 1.0f});
    check(1.0f, CSingle{nan, 0.0f});
    check(1.0f, CSingle{0.0f, 0.0f});
    check(0x1p-149f, CSingle{0x1p-149f, 0.0f});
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
