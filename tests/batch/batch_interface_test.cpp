// The exported batch interface: rejected calls, the texts of the codes, the
// series coefficients, the floating-point environment of the host, several
// host threads at once, a child forked from a threaded host, and the
// version and path names.
#include "batch_test_support.h"
#include "series/series_terms.h"
#include "series/order_factors.h"
#include "test_support.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cfenv>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <set>
#include <string>
#include <thread>
#include <xmmintrin.h>

namespace {

using namespace quenlite_batch_test;
using quenlite_test::bits_of;

// Each rejected call returns its code and writes nothing, status included.
TEST(batch_interface_test, rejected_calls_write_nothing)
{
    const float x[2] = {1.0f, 2.0f}, re[2] = {1.5f, 1.5f}, im[2] = {0.0f, 0.0f};
    const double mu_ok[2] = {1.0, -0.5};
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Call {
        const char* what;
        long count;
        int nang;        // quenlite_spheres
        long nmu;        // quenlite_spheres_at
        double mu_bad;   // replaces mu[1] when not 2
        int null_input;  // 1 x, 2 qext, 3 s1_re only, 4 mu
        int threads;
        int code;
    };
    const Call calls[] = {
        {"negative count", -1, 2, 2, 2, 0, 1, QUENLITE_ERROR_COUNT},
        {"nang 1", 2, 1, 0, 2, 0, 1, QUENLITE_ERROR_NANG},
        {"nang 20001", 2, 20001, 0, 2, 0, 1, QUENLITE_ERROR_NANG},
        {"nmu 0", 2, 0, 0, 2, 0, 1, QUENLITE_ERROR_NMU},
        {"null x", 2, 2, 2, 2, 1, 1, QUENLITE_ERROR_NULL_POINTER},
        {"null qext", 2, 2, 2, 2, 2, 1, QUENLITE_ERROR_NULL_POINTER},
        {"three amplitude arrays", 2, 2, 2, 2, 3, 1, QUENLITE_ERROR_NULL_POINTER},
        {"null mu", 2, 0, 2, 2, 4, 1, QUENLITE_ERROR_NULL_POINTER},
        {"cosine above 1", 2, 0, 2, std::nextafter(1.0, 2.0), 0, 1, QUENLITE_ERROR_COSINE},
        {"cosine not-a-number", 2, 0, 2, nan, 0, 1, QUENLITE_ERROR_COSINE},
        {"negative threads", 2, 2, 2, 2, 0, -1, QUENLITE_ERROR_THREADS},
    };
    for (const Call& c : calls) {
        SCOPED_TRACE(c.what);
        Results r(2, 3);
        const std::vector<float> before = r.s1r;
        double mu[2] = {mu_ok[0], c.mu_bad != 2 ? c.mu_bad : mu_ok[1]};
        const float* xp = c.null_input == 1 ? nullptr : x;
        float* qext = c.null_input == 2 ? nullptr : r.qext.data();
        float* s1i = c.null_input == 3 ? nullptr : r.s1i.data();
        int code;
        if (c.nang != 0) {
            code = quenlite_spheres(c.count, xp, re, im, c.nang, qext, r.qsca.data(), r.qback.data(), r.g.data(),
                                    r.s1r.data(), s1i, r.s2r.data(), r.s2i.data(), r.status.data(), c.threads);
        } else {
            code = quenlite_spheres_at(c.count, xp, re, im, c.nmu, c.null_input == 4 ? nullptr : mu, qext,
                                       r.qsca.data(), r.qback.data(), r.g.data(), r.s1r.data(), s1i, r.s2r.data(),
                                       r.s2i.data(), r.status.data(), c.threads);
        }
        EXPECT_EQ(code, c.code);
        EXPECT_TRUE(std::isnan(r.qsca[0]) && std::isnan(r.qsca[1]) && same_bytes(r.s1r, before, 0, 6));
        EXPECT_EQ(r.status[0], -12345);
    }
    // No spheres: nothing to do, and nothing is an error.
    Results r(1, 1);
    EXPECT_EQ(quenlite_spheres(0, x, re, im, 2, r.qext.data(), r.qsca.data(), r.qback.data(), r.g.data(), nullptr,
                               nullptr, nullptr, nullptr, nullptr, 0),
              0);
}

TEST(batch_interface_test, every_code_has_its_own_text)
{
    const int codes[] = {QUENLITE_OK,
                         QUENLITE_SIZE_NOT_POSITIVE_FINITE,
                         QUENLITE_INDEX_NOT_FINITE,
                         QUENLITE_SIZE_BELOW_MINIMUM,
                         QUENLITE_INDEX_BELOW_MINIMUM,
                         QUENLITE_TOO_MANY_TERMS,
                         QUENLITE_SPHERE_NO_MEMORY,
                         QUENLITE_ERROR_COUNT,
                         QUENLITE_ERROR_NANG,
                         QUENLITE_ERROR_NMU,
                         QUENLITE_ERROR_COSINE,
                         QUENLITE_ERROR_NULL_POINTER,
                         QUENLITE_ERROR_THREADS,
                         QUENLITE_ERROR_NO_MEMORY,
                         QUENLITE_ERROR_CAPACITY,
                         QUENLITE_ERROR_OVERLAP};
    std::set<std::string> texts;
    for (int c : codes) {
        texts.insert(quenlite_status_text(c));
    }
    EXPECT_EQ(texts.size(), sizeof codes / sizeof codes[0]);
    EXPECT_EQ(texts.count("unknown status"), 0u);
    // INT_MIN has no negation in int: a regression row for the signed
    // overflow its text once took.
    for (int unknown : {16, -100, INT_MIN, INT_MIN + 1, INT_MAX, -1000000, 1000000}) {
        SCOPED_TRACE(unknown);
        EXPECT_STREQ(quenlite_status_text(unknown), "unknown status");
    }
    // quenlite_coefficients reports a sphere's rejection negated.
    EXPECT_STREQ(quenlite_status_text(-QUENLITE_TOO_MANY_TERMS), quenlite_status_text(QUENLITE_TOO_MANY_TERMS));
}

// The coefficients are the series' own: summed by the core's efficiency
// terms they give mie's qsca and g to the bit, and their extinction sum
// agrees with mie's qext (formed from S1 at 0 degrees instead).
TEST(batch_interface_test, coefficients_are_those_the_series_sums)
{
    const struct {
        float x, m_re, m_im;
    } spheres[] = {{1.0f, 1.5f, 0.0f}, {10.0f, 1.5f, 0.01f}, {0.1f, 1.33f, 0.1f}, {300.0f, 2.0f, 1.0f},
                   {29.85f, 100.0f, 0.0f}, {2000.0f, 1.33f, 0.0f}};
    for (const auto& s : spheres) {
        SCOPED_TRACE(s.x);
        std::vector<float> ar(4000), ai(4000), br(4000), bi(4000);
        const int n = quenlite_coefficients(s.x, s.m_re, s.m_im, 4000, ar.data(), ai.data(), br.data(), bi.data());
        ASSERT_GT(n, 0);
        EXPECT_EQ(n, static_cast<int>(s.x + 4.0 * std::pow(s.x, 0.3333) + 2.0));
        float qsca_sum = 0.0f, gsca_sum = 0.0f;
        double ext = 0.0;
        quenlite::Coefficients prev{};
        for (int k = 1; k <= n; ++k) {
            const quenlite::Coefficients c{quenlite::Complex(ar[k - 1], ai[k - 1]),
                                           quenlite::Complex(br[k - 1], bi[k - 1])};
            const auto& f = quenlite::kOrderFactors.at[k];
            quenlite::add_efficiency_terms(k, f.fn, f.g_cross, c, prev, &qsca_sum, &gsca_sum);
            ext += (2.0 * k + 1.0) * (double{c.an.re} + c.bn.re);
            prev = c;
        }
        const double x2 = double{s.x} * s.x;
        const float qsca = static_cast<float>((2.0 / x2) * qsca_sum);
        const float g = qsca_sum == 0.0f ? 0.0f : static_cast<float>(2.0 * gsca_sum / qsca_sum);
        Results r(1, 3);
        mie_into(Spheres{{s.x}, {s.m_re}, {s.m_im}}, 0, 2, r);
        EXPECT_EQ(bits_of(qsca), bits_of(r.qsca[0]));
        EXPECT_EQ(bits_of(g), bits_of(r.g[0]));
        EXPECT_LT(quenlite_test::relative_error(2.0 / x2 * ext, r.qext[0]), 1e-5);

        // One element short, and the arrays stay as they were.
        ar.assign(4000, 7.0f);
        EXPECT_EQ(quenlite_coefficients(s.x, s.m_re, s.m_im, n - 1, ar.data(), ai.data(), br.data(), bi.data()),
                  QUENLITE_ERROR_CAPACITY);
        EXPECT_EQ(ar[0], 7.0f);
    }
    float a[4];
    EXPECT_EQ(quenlite_coefficients(-1.0f, 1.5f, 0.0f, 4, a, a, a, a), -QUENLITE_SIZE_NOT_POSITIVE_FINITE);
    EXPECT_EQ(quenlite_coefficients(3000.0f, 1.5f, 0.0f, 4, a, a, a, a), -QUENLITE_TOO_MANY_TERMS);
    EXPECT_EQ(quenlite_coefficients(1.0f, 1.5f, 0.0f, 4, a, nullptr, a, a), QUENLITE_ERROR_NULL_POINTER);
}

// quenlite_spheres over every sphere of s, nang angles, into r.
int spheres_into(const Spheres& s, int nang, Results& r, int threads)
{
    return quenlite_spheres(static_cast<long>(s.size()), s.x.data(), s.m_re.data(), s.m_im.data(), nang,
                            r.qext.data(), r.qsca.data(), r.qback.data(), r.g.data(), r.s1r.data(), r.s1i.data(),
                            r.s2r.data(), r.s2i.data(), r.status.data(), threads);
}

// A host that rounds upward, flushes subnormals to zero and traps on
// invalid operations and overflow still gets the default environment's
// bits, from the calling thread and from started threads alike, and its
// own environment back.
TEST(batch_interface_test, host_floating_point_environment_changes_nothing)
{
    const Spheres s = sphere_mix(400, 7);
    auto run = [&](Results& r, int threads) { return spheres_into(s, 5, r, threads); };
    Results plain(s.size(), 9);
    run(plain, 1);
    for (int threads : {1, 4}) {
        Results hostile(s.size(), 9);
        const unsigned host = _mm_getcsr();
        // Upward rounding, flush-to-zero, denormals-are-zero, and traps on
        // invalid, divide-by-zero and overflow unmasked.
        const unsigned odd = (host & ~0x7F80u & ~(3u << 13)) | (2u << 13) | 0x8040u | 0x1A00u;
        _mm_setcsr(odd);
        const int rejected = run(hostile, threads);
        const unsigned after = _mm_getcsr();
        _mm_setcsr(host);
        EXPECT_EQ(after, odd);
        EXPECT_GT(rejected, 0);
        EXPECT_TRUE(same_bytes(plain.qext, hostile.qext, 0, s.size()) &&
                    same_bytes(plain.s2i, hostile.s2i, 0, 9 * s.size()))
            << "threads " << threads;
    }
}

// Several host threads, each asking for threads of its own, get the bits
// of one serial call.
TEST(batch_interface_test, concurrent_host_calls_give_serial_bits)
{
    const Spheres s = sphere_mix(300, 11);
    auto run = [&](Results& r, int threads) { spheres_into(s, 4, r, threads); };
    Results serial(s.size(), 7);
    run(serial, 1);
    std::vector<Results> results(6, Results(s.size(), 7));
    std::vector<std::thread> hosts;
    for (std::size_t t = 0; t < results.size(); ++t) {
        hosts.emplace_back([&, t] {
            for (int round = 0; round < 3; ++round) {
                run(results[t], static_cast<int>(t % 3));
            }
        });
    }
    for (auto& h : hosts) {
        h.join();
    }
    for (const Results& r : results) {
        EXPECT_TRUE(same_bytes(r.qext, serial.qext, 0, s.size()) && same_bytes(r.g, serial.g, 0, s.size()) &&
                    same_bytes(r.s1r, serial.s1r, 0, 7 * s.size()) && r.status == serial.status);
    }
}

// The library keeps its threads from call to call; a child forked after
// threaded calls has none of them. It must compute with threads of its
// own, get the bits of a serial call, and leave through exit (which stops
// its threads) unharmed; the parent's threads go on serving it.
TEST(batch_interface_test, a_child_forked_after_threaded_calls_gets_the_same_bits)
{
    const Spheres s = sphere_mix(400, 5);
    auto run = [&](Results& r, int threads) { spheres_into(s, 3, r, threads); };
    auto same = [&](const Results& a, const Results& b) {
        return same_bytes(a.qext, b.qext, 0, s.size()) && same_bytes(a.g, b.g, 0, s.size()) &&
               same_bytes(a.s2i, b.s2i, 0, 5 * s.size()) && a.status == b.status;
    };
    Results serial(s.size(), 5), threaded(s.size(), 5);
    run(serial, 1);
    run(threaded, 4);
    ASSERT_TRUE(same(serial, threaded));
    std::fflush(nullptr);
    const pid_t child = fork();
    if (child == 0) {
        alarm(60);  // a hang fails the test instead of stalling it
        bool fine = true;
        for (int threads : {4, 0, 2}) {
            Results r(s.size(), 5);
            run(r, threads);
            fine = fine && same(serial, r);
        }
        std::exit(fine ? 0 : 1);
    }
    ASSERT_GT(child, 0);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "child wait status " << status;
    Results again(s.size(), 5);
    run(again, 4);
    EXPECT_TRUE(same(serial, again));
}

TEST(batch_interface_test, version_and_code_path_are_named)
{
    EXPECT_STREQ(quenlite_version(), QUENLITE_TEST_PROJECT_VERSION);
    const std::set<std::string> names = {"literal", "scalar", "sse2", "avx2", "avx512"};
    EXPECT_EQ(names.count(quenlite_code_path()), 1u) << quenlite_code_path();
}

}  // namespace
