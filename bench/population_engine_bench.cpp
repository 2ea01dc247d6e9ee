// The population engine on the populations its users integrate most:
// each benchmark computes one request through the public C API and
// reports the spheres it evaluated (counters "spheres" and "spheres/s").
//
//   cloud_expansion  gamma r_eff 10 um, v_eff 0.1, r 0.5 ... 50 um, 0.55 um,
//                    m 1.33+1e-8i, 32 moments with the expansion coefficients
//   cloud            the same, cross sections and g only
//   sulfate          lognormal 0.1 um, sigma_g 1.8, 0.55 um, m 1.43+1e-8i
//   lossless_1um     lognormal 1 um, sigma_g 1.5, 0.55 um, m 1.43, rtol 1e-4
//   absorbing_1um    the same with m 1.53+0.01i
//
// Every benchmark runs with threads 1 (one core) and 0 (every CPU of the
// affinity mask); all at the default tolerances. Run pinned for the
// one-core figures:
//   taskset -c 2 build/bench/population_engine_bench --benchmark_filter=/1$
#include "cpu_model.h"
#include "quenlite_population.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>

namespace {

struct Case {
    const char* name;
    int family;
    double p0, p1;
    double r_min, r_max;
    double wavelength, m_re, m_im;
    int moments;
    bool expansion;
};

const Case kCases[] = {
    {"cloud_expansion", QUENLITE_GAMMA, 10.0, 0.1, 0.5, 50.0, 0.55, 1.33, 1e-8, 32, true},
    {"cloud", QUENLITE_GAMMA, 10.0, 0.1, 0.5, 50.0, 0.55, 1.33, 1e-8, 0, false},
    {"sulfate", QUENLITE_LOGNORMAL, 0.1, 1.8, 0.1 / 34.012224, 0.1 * 34.012224, 0.55, 1.43, 1e-8, 0, false},
    {"lossless_1um", QUENLITE_LOGNORMAL, 1.0, 1.5, 0.0, HUGE_VAL, 0.55, 1.43, 0.0, 0, false},
    {"absorbing_1um", QUENLITE_LOGNORMAL, 1.0, 1.5, 0.0, HUGE_VAL, 0.55, 1.53, 0.01, 0, false},
};

void run_case(benchmark::State& state, const Case& c)
{
    quenlite_distribution* d = nullptr;
    quenlite_population_request* request = nullptr;
    quenlite_population_result* result = nullptr;
    const double parameters[2] = {c.p0, c.p1};
    quenlite_distribution_create(&d);
    quenlite_distribution_add_mode(d, c.family, parameters, 2, c.r_min, c.r_max, 1.0);
    quenlite_population_request_create(&request);
    quenlite_population_set_wavelengths(request, 1, &c.wavelength);
    quenlite_population_add_component(request, d, 1, &c.m_re, &c.m_im, 1.0);
    quenlite_population_set(request, QUENLITE_OPTION_MOMENTS, c.moments);
    quenlite_population_set(request, QUENLITE_OPTION_EXPANSION, c.expansion ? 1.0 : 0.0);
    quenlite_population_set(request, QUENLITE_OPTION_THREADS, double(state.range(0)));
    quenlite_population_result_create(&result);
    double spheres = 0.0;
    for (auto _ : state) {
        const int failed = quenlite_population(request, result);
        benchmark::DoNotOptimize(failed);
        if (failed != 0) {
            state.SkipWithError(quenlite_population_result_message(result));
            break;
        }
    }
    quenlite_population_result_get(result, QUENLITE_SPHERES_EVALUATED, &spheres, nullptr);
    state.counters["spheres"] = spheres;
    state.counters["spheres/s"] = benchmark::Counter(spheres, benchmark::Counter::kIsIterationInvariantRate);
    quenlite_population_result_destroy(result);
    quenlite_population_request_destroy(request);
    quenlite_distribution_destroy(d);
}

}  // namespace

int main(int argc, char** argv)
{
    for (const Case& c : kCases) {
        benchmark::RegisterBenchmark(c.name, [&c](benchmark::State& state) { run_case(state, c); })
            ->Arg(1)
            ->Arg(0)
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime();
    }
    benchmark::Initialize(&argc, argv);
    benchmark::AddCustomContext("cpu", cpu_model());
    benchmark::AddCustomContext("code_path", quenlite_code_path());
    benchmark::AddCustomContext("batch_version", quenlite_version());
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
