// The exported mie through a real run-time load of the built library:
// argument order, array layout, untouched storage on rejection, threads and
// a small calling stack.
#include "core_run.h"
#include "exported_mie.h"

#include <pthread.h>

#include <gtest/gtest.h>

#include <cfloat>
#include <climits>
#include <cmath>
#include <limits>
#include <thread>
#include <vector>

namespace {

using quenlite::CSingle;
using namespace quenlite_test;

// The host's side of one call: four efficiencies and four arrays sized for
// `capacity` elements, everything canary-filled beforehand.
struct HostRun {
    std::string printed;
    float eff[4] = {kCanary, kCanary, kCanary, kCanary};  // arguments 5 ... 8
    std::vector<float> arr[4];                           // arguments 9 ... 12

    bool untouched() const
    {
        for (float v : eff) {
            if (bits_of(v) != bits_of(kCanary)) {
                return false;
            }
        }
        for (const auto& a : arr) {
            for (float v : a) {
                if (bits_of(v) != bits_of(kCanary)) {
                    return false;
                }
            }
        }
        return true;
    }
};

HostRun call_mie(int nang, float x, float m_re, float m_im, std::size_t capacity)
{
    HostRun h;
    for (auto& a : h.arr) {
        a.assign(capacity, kCanary);
    }
    MieFn mie = load_mie();
    h.printed = capture_stdout([&] {
        mie(nang, x, m_re, m_im, &h.eff[0], &h.eff[1], &h.eff[2], &h.eff[3], h.arr[0].data(), h.arr[1].data(),
            h.arr[2].data(), h.arr[3].data());
    });
    return h;
}

std::size_t grid_size(int nang) { return 2 * static_cast<std::size_t>(nang) - 1; }

TEST(mie_test, arguments_reach_the_core_in_order_and_arrays_start_at_zero)
{
    // An absorbing sphere tells qext (argument 6) from qsca (argument 5).
    const int nang = 10;
    const HostRun h = call_mie(nang, 0.1f, 1.33f, 0.1f, grid_size(nang) + 1);
    const CoreRun c = run_core(0.1f, {1.33f, 0.1f}, nang);
    EXPECT_EQ(h.printed, "");
    EXPECT_NEAR(h.eff[0], 1.21e-5, 0.01e-5);
    EXPECT_NEAR(h.eff[1], 0.022574, 0.5e-6);
    EXPECT_EQ(bits_of(h.eff[0]), bits_of(c.qsca));
    EXPECT_EQ(bits_of(h.eff[1]), bits_of(c.qext));
    EXPECT_EQ(bits_of(h.eff[2]), bits_of(c.qback));
    EXPECT_EQ(bits_of(h.eff[3]), bits_of(c.gsca));
    for (std::size_t k = 0; k < grid_size(nang); ++k) {
        SCOPED_TRACE(k);
        EXPECT_EQ(bits_of(h.arr[0][k]), bits_of(c.s1[k + 1].re));
        EXPECT_EQ(bits_of(h.arr[1][k]), bits_of(c.s1[k + 1].im));
        EXPECT_EQ(bits_of(h.arr[2][k]), bits_of(c.s2[k + 1].re));
        EXPECT_EQ(bits_of(h.arr[3][k]), bits_of(c.s2[k + 1].im));
    }
    for (const auto& a : h.arr) {
        EXPECT_EQ(bits_of(a[grid_size(nang)]), bits_of(kCanary)) << "written past 2*nang-1 elements";
    }
}

TEST(mie_test, two_angles_give_forward_side_and_back)
{
    const HostRun h = call_mie(2, 1.0f, 1.5f, 0.0f, 3);
    EXPECT_EQ(bits_of(h.arr[0][0]), bits_of(h.arr[2][0]));
    EXPECT_EQ(bits_of(h.arr[1][0]), bits_of(h.arr[3][0]));
    EXPECT_EQ(bits_of(h.arr[2][2]), bits_of(-h.arr[0][2]));
    EXPECT_EQ(bits_of(h.arr[3][2]), bits_of(-h.arr[1][2]));
    // qext = 4/x^2 Re S1(0) and qback = 4/x^2 |S1(180)|^2.
    EXPECT_NEAR(h.eff[1], 4.0 * h.arr[0][0], 1e-6);
    EXPECT_NEAR(h.eff[2], 4.0 * (h.arr[0][2] * h.arr[0][2] + h.arr[1][2] * h.arr[1][2]), 1e-6);
}

const char kAngleLimit[] = " STOP '***Error: NANG > MXNANG in bhmie";
const char kTooFew[] = " Error: NANG < 2 in bhmie \n";
const char kBadX[] = " Error: X not positive and finite in bhmie \n";
const char kBadM[] = " Error: M not finite in bhmie \n";
const char kSmallX[] = " Error: X < 1e-6 in bhmie \n";
const char kSmallM[] = " Error: |M| < 1e-6 in bhmie \n";

// Bad and boundary input at the exported boundary. `printed` is the exact
// text on standard output; `computed` says whether the host's storage is
// written (all of it, with finite values) or left untouched (all of it).
struct BadInput {
    const char* what;
    int nang;
    float x, m_re, m_im;
    const char* printed;
    bool computed;
};

const float kInf = std::numeric_limits<float>::infinity();
const float kNaN = std::numeric_limits<float>::quiet_NaN();
const float kSub = 0x1p-149f;
const char kHugeX[] =
    " x, nmx, nmxx, cxref 340282346638528859811704183484516925440.000000 2147483647 3000  \n"
    "  xstop nstop ymod 340282346638528859811704183484516925440.000000 2147483647 inf \n"
    " Error: NMX > NMXX= 3000 \n";
const char kHugeM[] =
    " x, nmx, nmxx, cxref 1.000000 2147483647 3000  \n  xstop nstop ymod 7.000000 7 "
    "340282346638528859811704183484516925440.000000 \n Error: NMX > NMXX= 3000 \n";

const BadInput kBadInputs[] = {
    {"nang INT_MIN", INT_MIN, 1, 1.5f, 0, "", false},
    {"nang -1", -1, 1, 1.5f, 0, "", false},
    {"nang 0", 0, 1, 1.5f, 0, kTooFew, false},
    {"nang 1", 1, 1, 1.5f, 0, kTooFew, false},
    {"nang 2", 2, 1, 1.5f, 0, "", true},
    {"nang 20000", 20000, 1, 1.5f, 0, "", true},
    {"nang 20001", 20001, 1, 1.5f, 0, kAngleLimit, false},
    {"nang INT_MAX", INT_MAX, 1, 1.5f, 0, kAngleLimit, false},
    {"x NaN", 3, kNaN, 1.5f, 0, kBadX, false},
    {"x +inf", 3, kInf, 1.5f, 0, kBadX, false},
    {"x -inf", 3, -kInf, 1.5f, 0, kBadX, false},
    {"x +0", 3, 0.0f, 1.5f, 0, kBadX, false},
    {"x -0", 3, -0.0f, 1.5f, 0, kBadX, false},
    {"x subnormal", 3, kSub, 1.5f, 0, kSmallX, false},
    // Regression: sizes below 1e-6 came out zero or not-a-number (the
    // Riccati-Bessel functions leave the float range); found by scanning
    // tiny sizes against the small-particle limit.
    {"x just below 1e-6", 3, 0x1.0c6f78p-20f, 1.33f, 0.1f, kSmallX, false},
    {"x = 1e-6", 3, 1e-6f, 1.33f, 0.1f, "", true},
    {"x largest", 3, FLT_MAX, 1.5f, 0, kHugeX, false},
    {"Re m NaN", 3, 1, kNaN, 0, kBadM, false},
    {"Re m +inf", 3, 1, kInf, 0, kBadM, false},
    {"Re m -inf", 3, 1, -kInf, 0, kBadM, false},
    // Regression: a vanishing index made D_n/m overflow into not-a-number.
    {"Re m +0", 3, 1, 0.0f, 0, kSmallM, false},
    {"Re m -0", 3, 1, -0.0f, 0, kSmallM, false},
    {"Re m subnormal", 3, 1, kSub, 0, kSmallM, false},
    {"Re m +0 with absorption", 3, 1, 0.0f, 1.0f, "", true},
    // m = 1 scatters nothing, but the float series leaves rounding noise
    // (qsca about 1e-31, g anywhere in 0 ... 1): computed and finite.
    {"m = 1: rounding noise only", 3, 1e-5f, 1.0f, 0, "", true},
    {"Re m largest", 3, 1, FLT_MAX, 0, kHugeM, false},
    {"Im m NaN", 3, 1, 1.5f, kNaN, kBadM, false},
    {"Im m +inf", 3, 1, 1.5f, kInf, kBadM, false},
    {"Im m -inf", 3, 1, 1.5f, -kInf, kBadM, false},
    {"Im m +0", 3, 1, 1.5f, 0.0f, "", true},
    {"Im m -0", 3, 1, 1.5f, -0.0f, "", true},
    {"Im m subnormal", 3, 1, 1.5f, kSub, "", true},
    {"Im m largest", 3, 1, 1.5f, FLT_MAX, kHugeM, false},
    // Regression: lossless spheres near the term limit whose downward
    // recurrence for D_n met a denominator D_{k+1} + (k+1)/y of exactly
    // 0 + 0i in float (k = 1542 for the first); the complex division gave
    // not-a-number in every output. The first was reported, the others
    // were found by tests/nonfinite_sweep.cpp; all four are checked against
    // the exact values in the accuracy table (regime "pole").
    {"D_n denominator exactly zero, x 102.78 m 29.0035", 3, 0x1.9b1e9ap+6f, 0x1.d00e58p+4f, 0, "", true},
    {"D_n denominator exactly zero, x 674.6 m 4.40", 3, 0x1.514e82p+9f, 0x1.1984bep+2f, 0, "", true},
    {"D_n denominator exactly zero, x 1749.2 m 1.696", 3, 0x1.b54ba6p+10f, 0x1.b24c0cp+0f, 0, "", true},
    {"D_n denominator exactly zero, x 8.07e-5 m 3.70e7", 3, 0x1.51e9dp-14f, 0x1.1a4b86p+25f, 0, "", true},
};

TEST(mie_test, bad_input_prints_the_exact_text_and_writes_all_or_nothing)
{
    for (const BadInput& row : kBadInputs) {
        SCOPED_TRACE(row.what);
        const std::size_t capacity = (row.nang >= 2 && row.nang <= 20000) ? grid_size(row.nang) : 4;
        const HostRun h = call_mie(row.nang, row.x, row.m_re, row.m_im, capacity);
        EXPECT_EQ(h.printed, row.printed);
        if (!row.computed) {
            EXPECT_TRUE(h.untouched());
            continue;
        }
        for (float v : h.eff) {
            EXPECT_NE(bits_of(v), bits_of(kCanary));
            EXPECT_TRUE(std::isfinite(v));
        }
        for (const auto& a : h.arr) {
            for (float v : a) {
                EXPECT_NE(bits_of(v), bits_of(kCanary));
                EXPECT_TRUE(std::isfinite(v));
            }
        }
    }
}

TEST(mie_test, a_null_output_pointer_is_ignored)
{
    MieFn mie = load_mie();
    float q[4] = {kCanary, kCanary, kCanary, kCanary};
    float a[3][3];
    const std::string printed = capture_stdout([&] { mie(2, 1, 1.5f, 0, &q[0], &q[1], &q[2], &q[3], a[0], a[1], a[2], nullptr); });
    EXPECT_EQ(printed, "");
    for (float v : q) {
        EXPECT_EQ(bits_of(v), bits_of(kCanary));
    }
}

// A small fixed mix of requests and the bits one thread gets for them.
struct Request {
    int nang;
    float x, m_re, m_im;
};
const Request kMix[] = {{2, 1, 1.5f, 0}, {91, 10, 1.5f, 0.01f}, {500, 100, 1.33f, 0.001f}, {7, 0.1f, 1.33f, 0.1f},
                        {2000, 300, 2, 1}, {33, 29.85f, 100, 0}};

std::vector<std::vector<float>> outputs_of(const Request& r)
{
    MieFn mie = load_mie();
    std::vector<std::vector<float>> out(5);
    out[0].assign(4, 0.0f);
    for (int k = 1; k < 5; ++k) {
        out[k].assign(grid_size(r.nang), 0.0f);
    }
    mie(r.nang, r.x, r.m_re, r.m_im, &out[0][0], &out[0][1], &out[0][2], &out[0][3], out[1].data(), out[2].data(),
        out[3].data(), out[4].data());
    return out;
}

bool same_outputs(const std::vector<std::vector<float>>& a, const std::vector<std::vector<float>>& b)
{
    for (std::size_t k = 0; k < a.size(); ++k) {
        if (a[k].size() != b[k].size() || std::memcmp(a[k].data(), b[k].data(), a[k].size() * sizeof(float)) != 0) {
            return false;
        }
    }
    return true;
}

TEST(mie_test, concurrent_calls_give_the_bits_of_one_thread)
{
    std::vector<std::vector<std::vector<float>>> serial;
    for (const Request& r : kMix) {
        serial.push_back(outputs_of(r));
    }
    const unsigned threads = std::max(4u, std::thread::hardware_concurrency());
    std::vector<int> mismatches(threads, 0);
    std::vector<std::thread> pool;
    for (unsigned t = 0; t < threads; ++t) {
        pool.emplace_back([&, t] {
            for (int round = 0; round < 3; ++round) {
                for (std::size_t i = 0; i < std::size(kMix); ++i) {
                    const std::size_t pick = (i + t + round) % std::size(kMix);
                    mismatches[t] += !same_outputs(outputs_of(kMix[pick]), serial[pick]);
                }
            }
        });
    }
    for (auto& th : pool) {
        th.join();
    }
    for (unsigned t = 0; t < threads; ++t) {
        EXPECT_EQ(mismatches[t], 0) << "thread " << t;
    }
}

TEST(mie_test, computes_the_full_size_case_on_a_64_kib_stack)
{
    const Request full{20000, 2000, 1.33f, 0.01f};
    const auto expected = outputs_of(full);
    struct Job {
        Request r;
        std::vector<std::vector<float>> got;
    } job{full, {}};
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    ASSERT_EQ(pthread_attr_setstacksize(&attr, 64 * 1024), 0);
    pthread_t th;
    ASSERT_EQ(pthread_create(
                  &th, &attr,
                  [](void* p) -> void* {
                      auto* j = static_cast<Job*>(p);
                      j->got = outputs_of(j->r);
                      return nullptr;
                  },
                  &job),
              0);
    pthread_join(th, nullptr);
    pthread_attr_destroy(&attr);
    EXPECT_TRUE(same_outputs(job.got, expected));
    EXPECT_TRUE(std::isfinite(expected[0][1]) && expected[0][1] > 2.0f);
}

}  // namespace
