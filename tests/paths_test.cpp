// Every fast code path against the reference path, byte for byte: a
// deterministic sweep of several thousand requests and a table of edge
// cases, including every remainder of the vector widths.
#include "core_run.h"
#include "series/order_factors.h"
#include "series/series_terms.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

namespace {

using quenlite::CodePath;
using quenlite::CSingle;
using namespace quenlite_test;

struct Request {
    float x;
    CSingle m;
    std::uint32_t nang;
};

bool same_bytes(const CoreRun& a, const CoreRun& b)
{
    const std::size_t n = a.s1.size() * sizeof(CSingle);
    return a.computed == b.computed && a.printed == b.printed && a.s1.size() == b.s1.size() &&
           std::memcmp(a.s1.data(), b.s1.data(), n) == 0 && std::memcmp(a.s2.data(), b.s2.data(), n) == 0 &&
           bits_of(a.qext) == bits_of(b.qext) && bits_of(a.qsca) == bits_of(b.qsca) &&
           bits_of(a.qback) == bits_of(b.qback) && bits_of(a.gsca) == bits_of(b.gsca);
}

std::vector<CodePath> fast_paths()
{
    std::vector<CodePath> paths;
    for (CodePath p : {CodePath::scalar, CodePath::sse2, CodePath::avx2, CodePath::avx512}) {
        if (quenlite::code_path_available(p)) {
            paths.push_back(p);
        }
    }
    return paths;
}

void expect_paths_agree(const std::vector<Request>& requests)
{
    const std::vector<CodePath> paths = fast_paths();
    int failures = 0;
    for (const Request& r : requests) {
        const CoreRun reference = run_core_on(CodePath::literal, r.x, r.m, r.nang);
        for (CodePath p : paths) {
            if (!same_bytes(run_core_on(p, r.x, r.m, r.nang), reference) && ++failures <= 10) {
                ADD_FAILURE() << quenlite::code_path_name(p) << " differs from the reference for x=" << r.x
                              << " m=" << r.m.re << "+" << r.m.im << "i nang=" << r.nang;
            }
        }
    }
    EXPECT_EQ(failures, 0);
}

// Terms times angles of the reference path allowed per swept request, so
// the sweep stays within seconds.
constexpr double kWorkPerRequest = 1.5e5;

std::vector<Request> sweep(int count)
{
    std::mt19937 gen(20261222);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    std::vector<Request> out;
    while (static_cast<int>(out.size()) < count) {
        const bool high_index = unit(gen) < 0.1;
        const double m_re = high_index ? 3.0 + 97.0 * unit(gen) : 1.0 + 2.0 * unit(gen);
        const double m_im = unit(gen) < 0.3 ? 0.0 : std::pow(10.0, -6.0 + 7.0 * unit(gen));
        const double top = 2985.0 / std::hypot(m_re, m_im);
        const double x = 0.01 * std::pow(top / 0.01, unit(gen));
        const double nstop = x + 4.0 * std::cbrt(x) + 2.0;
        // Angle counts log-uniform over the whole range, then cut to the
        // work budget; the cut keeps arbitrary remainders of every width.
        double nang = std::floor(2.0 * std::pow(10000.0, unit(gen)));
        nang = std::max(2.0, std::min(nang, std::floor(kWorkPerRequest / nstop)));
        out.push_back({static_cast<float>(x), {static_cast<float>(m_re), static_cast<float>(m_im)},
                       static_cast<std::uint32_t>(nang)});
    }
    return out;
}

TEST(paths_test, every_path_gives_the_reference_bits_over_a_sweep)
{
    expect_paths_agree(sweep(3000));
}

TEST(paths_test, every_path_gives_the_reference_bits_on_edge_cases)
{
    const float kNaN = std::numeric_limits<float>::quiet_NaN();
    std::vector<Request> rows = {
        {1.0f, {1.5f, 0.0f}, 20000},         // the largest grid
        {29.85f, {100.0f, 0.0f}, 37},        // the term limit
        {0x1p-149f, {1.5f, 0.0f}, 5},        // a subnormal size: underflowing coefficients
        {1e-6f, {1.33f, 0.0f}, 5},           // tiny sizes
        {1.0f, {1.0f, 0.0f}, 9},             // index-matched: a_n = b_n = 0
        {1.0f, {0.0f, 0.0f}, 9},             // m = 0: not-a-number coefficients
        {3.0f, {1.5f, -1.0f}, 9},            // a gain medium
        {0.5f, {1.5f, -50.0f}, 9},           // strong gain: huge coefficients
        {2.0f, {-1.5f, 0.1f}, 9},            // negative real part
        {5.0f, {FLT_MAX, 0.0f}, 3},          // rejected: every path says so the same way
        {kNaN, {1.5f, 0.0f}, 3},             // rejected
        {1.0f, {1.5f, 0.0f}, 1},             // rejected
    };
    // Every remainder of every vector width: nang = 2 ... 70.
    for (std::uint32_t nang = 2; nang <= 70; ++nang) {
        rows.push_back({7.5f, {1.4f, 0.02f}, nang});
    }
    expect_paths_agree(rows);
}

TEST(paths_test, tabulated_order_factors_are_the_run_time_bits)
{
    // Folded by the compiler versus computed by the CPU.
    for (long n = 1; n <= quenlite::NMXX; ++n) {
        volatile double en = static_cast<double>(n);
        const quenlite::OrderFactors& f = quenlite::kOrderFactors.at[n];
        ASSERT_EQ(f.fn, quenlite::term_factor(en)) << n;
        ASSERT_EQ(f.g_cross, quenlite::cross_order_factor(en)) << n;
        ASSERT_EQ(f.inv_n, 1.0 / en) << n;
    }
}

}  // namespace
