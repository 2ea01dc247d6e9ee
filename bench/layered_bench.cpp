// Per-sphere cost of core-shell spheres against homogeneous spheres of the
// same outer size parameters, in one run, one thread and every thread.
//
//   population  spheres  outer x, log-uniform  core x     m core      m shell     angles 0-90
//   P1          10 000   0.1 ... 10            x/2        1.75+0.625i 1.5+0.01i   none (efficiencies)
//   P2          10 000   0.1 ... 100           x/2        1.75+0.625i 1.5+0.01i   91
//
// The homogeneous batch runs the same outer x with m = 1.5+0.01i, as in the
// batch benchmark's P1 and P2. Sizes come from a fixed-seed generator and
// every array is allocated before the timed loops. items_per_second is
// spheres per second; ns_per_sphere is reported beside it.
#include "quenlite_batch.h"

#include "cpu_model.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <random>
#include <string>
#include <vector>

namespace {

struct Population {
    const char* name;
    int count;
    double x_low, x_high;
    int nang;  // 0: efficiencies only
};

const Population kPopulations[] = {
    {"P1", 10000, 0.1, 10.0, 0},
    {"P2", 10000, 0.1, 100.0, 91},
};

struct Arrays {
    std::vector<float> outer, layered_x, layered_re, layered_im, m_re, m_im;
    std::vector<float> qext, qsca, qback, g, amplitudes;
    std::vector<int> status;
    int nang;
    std::size_t row;
};

Arrays arrays_of(const Population& p)
{
    std::mt19937 gen(12345);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    Arrays a;
    const std::size_t n = std::size_t(p.count);
    for (std::size_t i = 0; i < n; ++i) {
        const float x = static_cast<float>(p.x_low * std::pow(p.x_high / p.x_low, unit(gen)));
        a.outer.push_back(x);
        a.layered_x.insert(a.layered_x.end(), {0.5f * x, x});
        a.layered_re.insert(a.layered_re.end(), {1.75f, 1.5f});
        a.layered_im.insert(a.layered_im.end(), {0.625f, 0.01f});
    }
    a.m_re.assign(n, 1.5f);
    a.m_im.assign(n, 0.01f);
    a.nang = p.nang > 0 ? p.nang : 2;
    a.row = p.nang > 0 ? 2 * std::size_t(p.nang) - 1 : 0;
    for (auto* v : {&a.qext, &a.qsca, &a.qback, &a.g}) {
        v->assign(n, 0.0f);
    }
    a.amplitudes.assign(4 * n * a.row, 0.0f);
    a.status.assign(n, 0);
    return a;
}

void report(benchmark::State& state, const Population& p)
{
    state.SetItemsProcessed(state.iterations() * p.count);
    state.counters["ns_per_sphere"] = benchmark::Counter(
        double(p.count) * 1e-9, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void bm_spheres(benchmark::State& state, Population p, bool layered, int threads)
{
    Arrays a = arrays_of(p);
    float* s[4] = {nullptr, nullptr, nullptr, nullptr};
    if (a.row > 0) {
        const std::size_t block = std::size_t(p.count) * a.row;
        for (int k = 0; k < 4; ++k) {
            s[k] = a.amplitudes.data() + std::size_t(k) * block;
        }
    }
    for (auto _ : state) {
        const int rejected =
            layered ? quenlite_layered_spheres(p.count, 2, a.layered_x.data(), a.layered_re.data(),
                                               a.layered_im.data(), a.nang, a.qext.data(), a.qsca.data(),
                                               a.qback.data(), a.g.data(), s[0], s[1], s[2], s[3], a.status.data(),
                                               threads)
                    : quenlite_spheres(p.count, a.outer.data(), a.m_re.data(), a.m_im.data(), a.nang, a.qext.data(),
                                       a.qsca.data(), a.qback.data(), a.g.data(), s[0], s[1], s[2], s[3],
                                       a.status.data(), threads);
        benchmark::DoNotOptimize(rejected);
        benchmark::ClobberMemory();
    }
    report(state, p);
}

}  // namespace

int main(int argc, char** argv)
{
    for (const Population& p : kPopulations) {
        const std::string n = p.name;
        for (int threads : {1, 0}) {
            const std::string t = threads == 1 ? "/threads:1" : "/threads:all";
            benchmark::RegisterBenchmark(("homogeneous/" + n + t).c_str(), bm_spheres, p, false, threads)
                ->Unit(benchmark::kMillisecond)
                ->UseRealTime();
            benchmark::RegisterBenchmark(("core_shell/" + n + t).c_str(), bm_spheres, p, true, threads)
                ->Unit(benchmark::kMillisecond)
                ->UseRealTime();
        }
    }
    benchmark::AddCustomContext("cpu", cpu_model());
    benchmark::AddCustomContext("code_path", quenlite_code_path());
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
