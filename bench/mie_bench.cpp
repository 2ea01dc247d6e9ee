// Timing of quenlite on five representative requests, through the public
// mie and through every internal code path side by side, plus the
// term counts, the logarithmic-derivative table, the coefficients and the
// angle sums alone.
//
// Inputs are fixed (no randomness) and allocated before the timed loops.
// Each whole-call benchmark reports the time per call and ns per
// term-angle, one series term times one direct angle (nstop * nang).
#include "quenlite.h"

#include "bhmie.h"
#include "simd/dispatch.h"
#include "series/series_paths.h"
#include "series/term_counts.h"

#include "cpu_model.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

using namespace quenlite;

// Times whole mie calls and the separate stages of one, over a fixed table of spheres.
// register_all pairs the cases with the timing functions, and the benchmark library runs them
// later, each with its own copy of the case. request_of rebuilds the inputs that the stage timings
// share; these fill what their stage depends on (derivatives, then coefficients, then cosines)
// before the timed loop, so that only the stage itself is measured. The whole-call and angle-sum
// timings end in report, which relates the time to the work done.
struct Case {
    const char* name;
    float x;
    CSingle m;
    int nang;
};

// The names become part of the benchmark names, so they must stay distinct for a filter to single
// out one case.
const Case kCases[] = {
    {"A", 1.0f, {1.5f, 0.0f}, 2},
    {"B", 10.0f, {1.5f, 0.01f}, 91},
    {"C", 100.0f, {1.33f, 0.001f}, 1000},
    {"D", 1000.0f, {1.5f, 0.1f}, 2000},
    {"E", 2000.0f, {1.33f, 0.0f}, 20000},
    // Small spheres at 91 angles, where the per-call setup weighs most.
    {"x0.1", 0.1f, {1.5f, 0.01f}, 91},
    {"x0.3", 0.3f, {1.5f, 0.01f}, 91},
    {"x1", 1.0f, {1.5f, 0.01f}, 91},
    {"x3", 3.0f, {1.5f, 0.01f}, 91},
};

// The argument y is x times m: case C gives y = 133 + 0.1i. Both counts depend on x and y alone,
// not on nang.
SeriesRequest request_of(const Case& c)
{
    const CSingle y = Cmul(Complex(c.x, 0.0f), c.m);
    const TermCounts tc = term_counts(c.x, y);
    return SeriesRequest{c.x, c.m, y, static_cast<std::uint32_t>(c.nang), static_cast<long>(tc.nstop),
                         static_cast<long>(tc.nstart)};
}

void report(benchmark::State& state, const Case& c)
{
    const SeriesRequest req = request_of(c);
    const double term_angles = double(req.nstop) * c.nang;
    state.counters["nstop"] = double(req.nstop);
    // The rate multiplies the value by the iterations and divides by the seconds taken; inverted,
    // it is nanoseconds per term-angle. With 1000 term-angles the value is 1e-6, and a call of 2
    // microseconds reads as 2.
    state.counters["ns_per_term_angle"] =
        benchmark::Counter(term_angles * 1e-9, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void bm_mie(benchmark::State& state, Case c)
{
    // The directions on both sides of 90 degrees, with 90 itself counted once: nang 91 gives 181
    // entries.
    const std::size_t n = 2 * std::size_t(c.nang) - 1;
    std::vector<float> s1r(n), s1i(n), s2r(n), s2i(n);
    float q[4];
    for (auto _ : state) {
        mie(c.nang, c.x, c.m.re, c.m.im, &q[0], &q[1], &q[2], &q[3], s1r.data(), s1i.data(), s2r.data(), s2i.data());
        benchmark::DoNotOptimize(q);
        benchmark::DoNotOptimize(s1r.data());
        // Makes the writes to memory count as used, so that the compiler cannot drop the amplitude
        // stores of an iteration.
        benchmark::ClobberMemory();
    }
    report(state, c);
}

void bm_path(benchmark::State& state, Case c, CodePath path)
{
    // Paths are registered without asking the CPU, so the check falls here: an unavailable one is
    // listed as an error, and returning before the loop keeps its code from running.
    if (!code_path_available(path)) {
        state.SkipWithError("path not available on this CPU");
        return;
    }
    std::vector<CSingle> s1(2 * std::size_t(c.nang)), s2(s1.size());
    float q[4];
    for (auto _ : state) {
        bhmie_on_path(path, c.x, c.m, static_cast<std::uint32_t>(c.nang), s1.data(), s2.data(), &q[0], &q[1],
                      &q[2], &q[3]);
        benchmark::DoNotOptimize(q);
        benchmark::DoNotOptimize(s1.data());
        benchmark::ClobberMemory();
    }
    report(state, c);
}

void bm_log_derivatives(benchmark::State& state, Case c, bool hoisted)
{
    const SeriesRequest req = request_of(c);
    // One element more than nstart, so that index nstart is valid.
    std::vector<CSingle> d(std::size_t(req.nstart) + 1);
    for (auto _ : state) {
        if (hoisted) {
            // The callback does nothing, so the time is that of the table alone.
            log_derivatives_fast(req.y, req.nstart, d.data(), [](long) {});
        } else {
            log_derivatives_literal(req.y, req.nstart, d.data());
        }
        benchmark::DoNotOptimize(d.data());
        benchmark::ClobberMemory();
    }
    // Lets cases with tables of different length be compared: an nstart of 150 counts as 149
    // steps.
    state.counters["steps"] = double(req.nstart - 1);
}

// The two powers of the counts from the C library or from the table form.
void bm_term_counts(benchmark::State& state, Case c, bool fast)
{
    // Formed outside the loop, which leaves the counts as the only timed work.
    const CSingle y = Cmul(Complex(c.x, 0.0f), c.m);
    for (auto _ : state) {
        benchmark::DoNotOptimize(fast ? term_counts_fast(c.x, y) : term_counts(c.x, y));
    }
}

void bm_coefficients(benchmark::State& state, Case c)
{
    const SeriesRequest req = request_of(c);
    std::vector<CSingle> d(std::size_t(req.nstart) + 1);
    // compute_coefficients reads this table, so it is filled once here and its cost stays out of
    // the loop.
    log_derivatives_fast(req.y, req.nstart, d.data(), [](long) {});
    std::vector<TermCoefficients> terms(std::size_t(req.nstop) + 1);
    float qsca, gsca;
    for (auto _ : state) {
        benchmark::DoNotOptimize(compute_coefficients(req, d.data(), terms.data(), &qsca, &gsca));
        benchmark::ClobberMemory();
    }
}

void bm_angle_sums(benchmark::State& state, Case c, CodePath path)
{
    if (!code_path_available(path)) {
        state.SkipWithError("path not available on this CPU");
        return;
    }
    const SeriesRequest req = request_of(c);
    std::vector<CSingle> d(std::size_t(req.nstart) + 1);
    log_derivatives_fast(req.y, req.nstart, d.data(), [](long) {});
    std::vector<TermCoefficients> terms(std::size_t(req.nstop) + 1);
    float qsca, gsca;
    // Must follow the derivatives and precede the loop, since the sums read terms in each
    // iteration. qsca and gsca only receive outputs that are not used further.
    compute_coefficients(req, d.data(), terms.data(), &qsca, &gsca);
    std::vector<CSingle> s1(2 * std::size_t(c.nang)), s2(s1.size());
    // Element 0 is not filled: j runs from 1, where the angle is 0, to nang, hence the extra
    // element.
    std::vector<float> mu(std::size_t(c.nang) + 1);
    for (std::uint32_t j = 1; j <= req.nang; ++j) {
        mu[j] = grid_cosine(j, angle_step(req.nang));
    }
    // The task holds bare pointers into these vectors, so none of them may be resized while the
    // loop runs.
    const AngleSums task{terms.data(), req.nstop, mu.data(), req.nang, s1.data(), s2.data()};
    for (auto _ : state) {
        sum_angles(path, task);
        benchmark::DoNotOptimize(s1.data());
        benchmark::ClobberMemory();
    }
    report(state, c);
}

// The fastest repetition besides the mean and median: on a shared machine
// it is the one least disturbed by other work.
double fastest(const std::vector<double>& v) { return *std::min_element(v.begin(), v.end()); }

void register_all()
{
    const CodePath paths[] = {CodePath::literal, CodePath::scalar, CodePath::sse2, CodePath::avx2, CodePath::avx512};
    for (const Case& c : kCases) {
        const std::string n = c.name;
        // Statistics are taken over repetitions, so the min row needs a run with
        // --benchmark_repetitions of 2 or more.
        benchmark::RegisterBenchmark(("mie/" + n).c_str(), bm_mie, c)->ComputeStatistics("min", fastest);
        for (CodePath p : paths) {
            benchmark::RegisterBenchmark(("path/" + n + "/" + code_path_name(p)).c_str(), bm_path, c, p)
                ->ComputeStatistics("min", fastest);
        }
        benchmark::RegisterBenchmark(("term_counts/" + n + "/plain").c_str(), bm_term_counts, c, false);
        benchmark::RegisterBenchmark(("term_counts/" + n + "/fast").c_str(), bm_term_counts, c, true);
        benchmark::RegisterBenchmark(("log_derivatives/" + n + "/literal").c_str(), bm_log_derivatives, c, false);
        benchmark::RegisterBenchmark(("log_derivatives/" + n + "/fast").c_str(), bm_log_derivatives, c, true);
        benchmark::RegisterBenchmark(("coefficients/" + n).c_str(), bm_coefficients, c);
        // The literal path is left out here, unlike in the whole-call list above.
        for (CodePath p : {CodePath::scalar, CodePath::sse2, CodePath::avx2, CodePath::avx512}) {
            benchmark::RegisterBenchmark(("angle_sums/" + n + "/" + code_path_name(p)).c_str(), bm_angle_sums, c, p)
                ->ComputeStatistics("min", fastest);
        }
    }
}

}  // namespace

int main(int argc, char** argv)
{
    // Takes the benchmark options out of argv; it has to come before the run for a filter or
    // repetition count to apply.
    benchmark::Initialize(&argc, argv);
    benchmark::AddCustomContext("cpu", cpu_model());
    benchmark::AddCustomContext("compiler", __VERSION__);
    benchmark::AddCustomContext("flags", QUENLITE_BENCH_FLAGS);
    benchmark::AddCustomContext("dispatched_path", code_path_name(active_code_path()));
    // Has to precede the run, which covers only what is registered by then.
    register_all();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
