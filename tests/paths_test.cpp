// Every fast code path against the reference path, byte for byte (through
// a digest of everything a run writes and prints): a deterministic sweep of
// several thousand requests and a table of edge cases, including every
// remainder of the vector widths. A path this CPU cannot run is skipped.
#include "core_run.h"
#include "pinned_bits.h"
#include "series/order_factors.h"
#include "series/series_terms.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <ostream>
#include <random>
#include <string>
#include <vector>

namespace quenlite {

// The path's name in the test names and listings.
void PrintTo(CodePath path, std::ostream* os) { *os << code_path_name(path); }

}  // namespace quenlite

namespace {

using quenlite::CodePath;
using quenlite::CSingle;
using namespace quenlite_test;

struct Request {
    float x;
    CSingle m;
    std::uint32_t nang;
};

// Everything a run produced, the canaries around the grid included, as a
// digest: the reference runs of the sweep are made once and shared by the
// test of every path.
struct RunDigest {
    bool computed;
    std::string printed;
    std::uint32_t q[4];
    std::uint64_t amplitudes;

    bool operator==(const RunDigest& o) const
    {
        return computed == o.computed && printed == o.printed && std::memcmp(q, o.q, sizeof q) == 0 &&
               amplitudes == o.amplitudes;
    }
};

RunDigest digest_of(const CoreRun& r)
{
    FloatDigest d;
    for (const std::vector<CSingle>* s : {&r.s1, &r.s2}) {
        for (const CSingle& c : *s) {
            d.feed(c);
        }
    }
    return {r.computed, r.printed, {bits_of(r.qext), bits_of(r.qsca), bits_of(r.qback), bits_of(r.gsca)},
            d.value()};
}

RunDigest run_digest(CodePath path, const Request& r) { return digest_of(run_core_on(path, r.x, r.m, r.nang)); }

std::vector<RunDigest> reference_runs(const std::vector<Request>& requests)
{
    std::vector<RunDigest> out;
    for (const Request& r : requests) {
        out.push_back(run_digest(CodePath::literal, r));
    }
    return out;
}

void expect_path_agrees(CodePath path, const std::vector<Request>& requests, const std::vector<RunDigest>& reference)
{
    int failures = 0;
    for (std::size_t i = 0; i < requests.size(); ++i) {
        const Request& r = requests[i];
        if (!(run_digest(path, r) == reference[i]) && ++failures <= 10) {
            ADD_FAILURE() << quenlite::code_path_name(path) << " differs from the reference for x=" << r.x
                          << " m=" << r.m.re << "+" << r.m.im << "i nang=" << r.nang;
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

const std::vector<Request>& swept_requests()
{
    static const std::vector<Request> requests = sweep(3000);
    return requests;
}

const std::vector<Request>& edge_requests()
{
    static const std::vector<Request> requests = [] {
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
        return rows;
    }();
    return requests;
}

// One instance per fast path; a path this CPU cannot run is reported as
// skipped, never dropped.
class fast_path_test : public testing::TestWithParam<CodePath> {
protected:
    void SetUp() override
    {
        if (!quenlite::code_path_available(GetParam())) {
            GTEST_SKIP() << quenlite::code_path_name(GetParam()) << " is not available on this CPU";
        }
    }
};

TEST_P(fast_path_test, gives_the_reference_bits_over_a_sweep)
{
    static const std::vector<RunDigest> reference = reference_runs(swept_requests());
    expect_path_agrees(GetParam(), swept_requests(), reference);
}

TEST_P(fast_path_test, gives_the_reference_bits_on_edge_cases)
{
    static const std::vector<RunDigest> reference = reference_runs(edge_requests());
    expect_path_agrees(GetParam(), edge_requests(), reference);
}

INSTANTIATE_TEST_SUITE_P(paths_test, fast_path_test,
                         testing::Values(CodePath::scalar, CodePath::sse2, CodePath::avx2, CodePath::avx512),
                         [](const testing::TestParamInfo<CodePath>& info) {
                             return std::string(quenlite::code_path_name(info.param));
                         });

// A path the CPU lacks is refused before anything runs: no illegal
// instruction, nothing printed, nothing written.
TEST(paths_test, an_unavailable_path_is_refused)
{
    int refused = 0;
    for (CodePath p : {CodePath::literal, CodePath::scalar, CodePath::sse2, CodePath::avx2, CodePath::avx512}) {
        if (quenlite::code_path_available(p)) {
            continue;
        }
        SCOPED_TRACE(quenlite::code_path_name(p));
        const CoreRun r = run_core_on(p, 1.0f, {1.5f, 0.0f}, 3);
        EXPECT_FALSE(r.computed);
        EXPECT_EQ(r.printed, "");
        EXPECT_TRUE(untouched(r));
        ++refused;
    }
    if (refused == 0) {
        GTEST_SKIP() << "this CPU runs every path";
    }
}

// Run by CTest with QUENLITE_PATH set and QUENLITE_EXPECTED_PATH naming the
// path that must then be in use ("fastest" for the widest the CPU runs).
TEST(paths_test, the_path_in_use_is_the_one_the_environment_asks_for)
{
    const char* expected = std::getenv("QUENLITE_EXPECTED_PATH");
    if (expected == nullptr) {
        GTEST_SKIP() << "QUENLITE_EXPECTED_PATH is not set";
    }
    const CodePath want = std::strcmp(expected, "fastest") == 0 ? quenlite::fastest_code_path() : [&] {
        CodePath p = CodePath::literal;
        EXPECT_TRUE(quenlite::code_path_from_name(expected, &p)) << expected;
        return p;
    }();
    EXPECT_STREQ(quenlite::code_path_name(quenlite::active_code_path()), quenlite::code_path_name(want));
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
