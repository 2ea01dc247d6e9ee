// The population engine on the batch library's threads: a spectrum shared
// out a wavelength to each worker, and one wavelength's angular group on
// every CPU, must give the bits of one thread, also when several host
// threads compute populations at once. Run under ThreadSanitizer by the
// test script's threaded stage (its name holds "concurrent").
#include "quenlite_population.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <thread>
#include <vector>

namespace {

struct Outcome {
    std::vector<double> values;
    int code = 0;
};

// A small absorbing lognormal over three wavelengths with angles and
// moments, at the given thread count.
Outcome compute(int threads)
{
    const double p[2] = {0.3, 1.6};
    const double wavelengths[3] = {0.44, 0.55, 0.87};
    const double m_re = 1.53, m_im = 0.01;
    const double angles[3] = {0.0, 90.0, 180.0};
    quenlite_distribution* d = nullptr;
    quenlite_population_request* request = nullptr;
    quenlite_population_result* result = nullptr;
    quenlite_distribution_create(&d);
    quenlite_distribution_add_mode(d, QUENLITE_LOGNORMAL, p, 2, 0.0, HUGE_VAL, 1.0);
    quenlite_population_request_create(&request);
    quenlite_population_set_wavelengths(request, 3, wavelengths);
    quenlite_population_add_component(request, d, 1, &m_re, &m_im, 1.0);
    quenlite_population_set_angles(request, 3, angles);
    quenlite_population_set(request, QUENLITE_OPTION_MOMENTS, 8);
    quenlite_population_set(request, QUENLITE_OPTION_EXPANSION, 1);
    quenlite_population_set(request, QUENLITE_OPTION_RTOL, 1e-3);
    quenlite_population_set(request, QUENLITE_OPTION_THREADS, threads);
    quenlite_population_result_create(&result);
    Outcome out;
    out.code = quenlite_population(request, result);
    for (int q : {QUENLITE_C_EXT, QUENLITE_C_BACK, QUENLITE_G, QUENLITE_F11, QUENLITE_F34, QUENLITE_MOMENTS,
                  QUENLITE_BETA1}) {
        const long n = quenlite_population_result_size(result, q) * quenlite_population_result_wavelengths(result);
        std::vector<double> v(static_cast<std::size_t>(n)), e(static_cast<std::size_t>(n));
        quenlite_population_result_get(result, q, v.data(), e.data());
        out.values.insert(out.values.end(), v.begin(), v.end());
        out.values.insert(out.values.end(), e.begin(), e.end());
    }
    quenlite_population_result_destroy(result);
    quenlite_population_request_destroy(request);
    quenlite_distribution_destroy(d);
    return out;
}

bool same_bits(const Outcome& a, const Outcome& b)
{
    return a.code == b.code && a.values.size() == b.values.size() &&
           std::memcmp(a.values.data(), b.values.data(), a.values.size() * sizeof(double)) == 0;
}

}  // namespace

TEST(population_concurrent_test, threads_and_host_threads_give_the_bits_of_one_thread)
{
    const Outcome one = compute(1);
    ASSERT_EQ(one.code, 0);
    EXPECT_TRUE(same_bits(compute(0), one));
    EXPECT_TRUE(same_bits(compute(3), one));
    std::vector<Outcome> outcomes(3);
    std::vector<std::thread> hosts;
    for (auto& o : outcomes) {
        hosts.emplace_back([&o] { o = compute(0); });
    }
    for (auto& h : hosts) {
        h.join();
    }
    for (const auto& o : outcomes) {
        EXPECT_TRUE(same_bits(o, one));
    }
}
