// Throughput of the batch library on four populations of spheres, one
// thread and every thread, against a loop of mie over the same spheres in
// the same run, and the batch on each code path this CPU runs.
//
//   population  spheres  x, log-uniform  m            angles 0-90
//   P1          10 000   0.1 ... 10      1.5+0.01i    none (efficiencies)
//   P0          10 000   0.1 ... 100     1.5+0.01i    none (efficiencies)
//   P2          10 000   0.1 ... 100     1.5+0.01i    91
//   P3           1 000   1 ... 1000      1.33+0.001i  181
//
// Sizes come from a fixed-seed generator and every array is allocated
// before the timed loops. items_per_second is spheres per second; ns per
// sphere is reported beside it. mie has no efficiencies-only form, so for
// P1 and P0 it runs on its smallest grid (nang 2).
#include "quenlite.h"
#include "quenlite_batch.h"

#include "batch_run.h"
#include "simd/dispatch.h"

#include "cpu_model.h"

#include <benchmark/benchmark.h>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include <cmath>
#include <random>
#include <string>
#include <vector>

namespace {

struct Population {
    const char* name;
    int count;
    double x_low, x_high;
    float m_re, m_im;
    int nang;  // 0: efficiencies only
};

const Population kPopulations[] = {
    {"P1", 10000, 0.1, 10.0, 1.5f, 0.01f, 0},
    {"P0", 10000, 0.1, 100.0, 1.5f, 0.01f, 0},
    {"P2", 10000, 0.1, 100.0, 1.5f, 0.01f, 91},
    {"P3", 1000, 1.0, 1000.0, 1.33f, 0.001f, 181},
};

struct Arrays {
    std::vector<float> x, m_re, m_im, qext, qsca, qback, g, s1r, s1i, s2r, s2i;
    std::vector<int> status;
    int nang;
    bool amplitudes;
};

Arrays arrays_of(const Population& p)
{
    std::mt19937 gen(12345);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    Arrays a;
    const std::size_t n = std::size_t(p.count);
    for (std::size_t i = 0; i < n; ++i) {
        a.x.push_back(static_cast<float>(p.x_low * std::pow(p.x_high / p.x_low, unit(gen))));
    }
    a.m_re.assign(n, p.m_re);
    a.m_im.assign(n, p.m_im);
    a.nang = p.nang > 0 ? p.nang : 2;
    a.amplitudes = p.nang > 0;
    const std::size_t row = a.amplitudes ? 2 * std::size_t(a.nang) - 1 : 0;
    for (auto* v : {&a.qext, &a.qsca, &a.qback, &a.g}) {
        v->assign(n, 0.0f);
    }
    for (auto* v : {&a.s1r, &a.s1i, &a.s2r, &a.s2i}) {
        v->assign(n * row, 0.0f);
    }
    a.status.assign(n, 0);
    return a;
}

void report(benchmark::State& state, const Population& p)
{
    state.SetItemsProcessed(state.iterations() * p.count);
    state.counters["ns_per_sphere"] = benchmark::Counter(
        double(p.count) * 1e-9, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void bm_batch(benchmark::State& state, Population p, int threads)
{
    Arrays a = arrays_of(p);
    float* s[4] = {nullptr, nullptr, nullptr, nullptr};
    if (a.amplitudes) {
        s[0] = a.s1r.data(), s[1] = a.s1i.data(), s[2] = a.s2r.data(), s[3] = a.s2i.data();
    }
    for (auto _ : state) {
        const int rejected = quenlite_spheres(p.count, a.x.data(), a.m_re.data(), a.m_im.data(), a.nang, a.qext.data(),
                                              a.qsca.data(), a.qback.data(), a.g.data(), s[0], s[1], s[2], s[3],
                                              a.status.data(), threads);
        benchmark::DoNotOptimize(rejected);
        benchmark::ClobberMemory();
    }
    report(state, p);
}

void bm_batch_path(benchmark::State& state, Population p, quenlite::CodePath path)
{
    Arrays a = arrays_of(p);
    float* s[4] = {nullptr, nullptr, nullptr, nullptr};
    if (a.amplitudes) {
        s[0] = a.s1r.data(), s[1] = a.s1i.data(), s[2] = a.s2r.data(), s[3] = a.s2i.data();
    }
    for (auto _ : state) {
        const int rejected = quenlite::batch::spheres_on_path(path, p.count, a.x.data(), a.m_re.data(),
                                                              a.m_im.data(), a.nang, a.qext.data(), a.qsca.data(),
                                                              a.qback.data(), a.g.data(), s[0], s[1], s[2], s[3],
                                                              a.status.data(), 1);
        benchmark::DoNotOptimize(rejected);
        benchmark::ClobberMemory();
    }
    report(state, p);
}

void bm_mie_loop(benchmark::State& state, Population p)
{
    Arrays a = arrays_of(p);
    const std::size_t row = 2 * std::size_t(a.nang) - 1;
    std::vector<float> s1r(row), s1i(row), s2r(row), s2i(row);
    for (auto _ : state) {
        for (int i = 0; i < p.count; ++i) {
            const std::size_t at = a.amplitudes ? std::size_t(i) * row : 0;
            float* out[4] = {s1r.data(), s1i.data(), s2r.data(), s2i.data()};
            if (a.amplitudes) {
                out[0] = &a.s1r[at], out[1] = &a.s1i[at], out[2] = &a.s2r[at], out[3] = &a.s2i[at];
            }
            mie(a.nang, a.x[i], a.m_re[i], a.m_im[i], &a.qsca[i], &a.qext[i], &a.qback[i], &a.g[i], out[0], out[1],
                out[2], out[3]);
        }
        benchmark::ClobberMemory();
    }
    report(state, p);
}

// The divider's throughput, which bounds the series: every complex quotient
// of the chain and of the coefficients is a scaled quotient with three
// double divisions, every modulus a division and a square root, and the
// lanes perform exactly the divisions of the scalar code. Eight
// independent chains of divisions, so that throughput rather than latency
// shows; reported per double division.
constexpr int kDivisionChains = 8;

void bm_divider_scalar(benchmark::State& state)
{
    double v[kDivisionChains];
    for (int k = 0; k < kDivisionChains; ++k) {
        v[k] = 1.0 + k;
    }
    const double d = 1.0000000001;
    for (auto _ : state) {
        for (int k = 0; k < kDivisionChains; ++k) {
            v[k] = v[k] / d;
        }
        benchmark::DoNotOptimize(v);
    }
    state.counters["ns_per_division"] = benchmark::Counter(
        double(kDivisionChains) * 1e-9, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

#if defined(__x86_64__)
__attribute__((target("avx2"))) void bm_divider_avx2(benchmark::State& state)
{
    __m256d v[kDivisionChains / 4 * 2];
    for (int k = 0; k < kDivisionChains / 4 * 2; ++k) {
        v[k] = _mm256_set1_pd(1.0 + k);
    }
    const __m256d d = _mm256_set1_pd(1.0000000001);
    for (auto _ : state) {
        for (int k = 0; k < kDivisionChains / 4 * 2; ++k) {
            v[k] = _mm256_div_pd(v[k], d);
        }
        benchmark::DoNotOptimize(v);
    }
    state.counters["ns_per_division"] = benchmark::Counter(
        double(kDivisionChains) * 2 * 1e-9, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
#endif

}  // namespace

int main(int argc, char** argv)
{
    for (const Population& p : kPopulations) {
        const std::string n = p.name;
        benchmark::RegisterBenchmark(("mie_loop/" + n).c_str(), bm_mie_loop, p)->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark(("batch/" + n + "/threads:1").c_str(), bm_batch, p, 1)
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark(("batch/" + n + "/threads:all").c_str(), bm_batch, p, 0)
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime();
        for (quenlite::CodePath path : {quenlite::CodePath::scalar, quenlite::CodePath::sse2, quenlite::CodePath::avx2,
                                        quenlite::CodePath::avx512}) {
            if (quenlite::code_path_available(path)) {
                benchmark::RegisterBenchmark(("batch_path/" + n + "/" + quenlite::code_path_name(path)).c_str(),
                                             bm_batch_path, p, path)
                    ->Unit(benchmark::kMillisecond);
            }
        }
    }
    benchmark::RegisterBenchmark("divider/scalar", bm_divider_scalar);
#if defined(__x86_64__)
    if (quenlite::code_path_available(quenlite::CodePath::avx2)) {
        benchmark::RegisterBenchmark("divider/avx2", bm_divider_avx2);
    }
#endif
    benchmark::Initialize(&argc, argv);
    benchmark::AddCustomContext("cpu", cpu_model());
    benchmark::AddCustomContext("code_path", quenlite_code_path());
    benchmark::AddCustomContext("batch_version", quenlite_version());
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
