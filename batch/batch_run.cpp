// A batch call: its checks, the number of threads worth starting, the
// order in which the spheres are handed out, and the workers, each taking
// chunks of spheres from a shared queue, deciding acceptance with the
// core's check, and computing the accepted spheres of a chunk in groups of
// the path's lane width.
#include "batch_run.h"

#include "array_overlap.h"
#include "call_arguments.h"
#include "call_schedule.h"
#include "cosine_sums.h"
#include "fp_environment.h"
#include "quenlite_batch.h"
#include "series/term_counts.h"
#include "sphere_series.h"
#include "worker_threads.h"

#include <algorithm>
#include <atomic>
#include <climits>
#include <cstddef>
#include <cstdint>

namespace quenlite {
namespace batch {

namespace {

enum class AmplitudeKind { none, grid, cosines };

struct Amplitudes {
    AmplitudeKind kind;
    float* s1_re;
    float* s1_im;
    float* s2_re;
    float* s2_im;
    std::size_t row;  // floats per sphere: 2*nang-1 on the grid, nmu at cosines
    const double* mu;
};

// Everything the workers of one call share.
struct Batch {
    CodePath path;
    const float* x;
    const float* m_re;
    const float* m_im;
    std::uint32_t nang;  // the grid the efficiencies are summed on
    float* qext;
    float* qsca;
    float* qback;
    float* g;
    Amplitudes amplitudes;
    int* status;
    long count = 0;
    int workers = 1;
    // Whether the large spheres go first, in the plan, and the ranges in
    // index order leave them out.
    bool large_first = false;
    ChunkQueue* queue = nullptr;
    PlanStorage* storage = nullptr;
    const long* planned = nullptr;  // the plan's order
    GridTable* grid_table = nullptr;  // the grid's angular functions
    std::atomic<long> rejected{0};
};

// Writes the outputs of accepted sphere i from its terms.
int finish_sphere(const Batch& job, SphereScratch& scratch, long i, const SeriesRequest& req,
                  const SeriesTerms& terms)
{
    GridResult grid;
    if (terms.end_sums) {
        grid = efficiencies_from_end_sums(req, terms);
    } else if (!sphere_on_grid(req, job.path, terms, *job.grid_table, scratch, &grid)) {
        return QUENLITE_SPHERE_NO_MEMORY;
    }
    job.qext[i] = grid.qext;
    job.qsca[i] = grid.qsca;
    job.qback[i] = grid.qback;
    job.g[i] = grid.g;
    const Amplitudes& a = job.amplitudes;
    const std::size_t first = std::size_t(i) * a.row;
    if (a.kind == AmplitudeKind::grid) {
        for (std::size_t k = 0; k < a.row; ++k) {
            a.s1_re[first + k] = grid.s1[k + 1].re;
            a.s1_im[first + k] = grid.s1[k + 1].im;
            a.s2_re[first + k] = grid.s2[k + 1].re;
            a.s2_im[first + k] = grid.s2[k + 1].im;
        }
    } else if (a.kind == AmplitudeKind::cosines) {
        sum_at_cosines(terms.terms, terms.nstop, a.mu, static_cast<long>(a.row),
                       CosineRow{a.s1_re + first, a.s1_im + first, a.s2_re + first, a.s2_im + first});
    }
    return QUENLITE_OK;
}

bool is_large(const Batch& job, long i);

// Spheres indices[begin ... end-1], or spheres [begin, end) when indices
// is null, the large ones left out when skip_large: the rejected ones get
// their codes, the accepted ones are ordered by the length of their chains
// (which changes no bit) and computed in groups of the path's lane width,
// so that the lanes of a group run chains of similar length.
long compute_chunk(const Batch& job, SphereScratch& scratch, const long* indices, long begin, long end,
                   bool skip_large)
{
    struct Accepted {
        long index;
        SeriesRequest req;
    };
    Accepted accepted[kMaxChunk];
    int count = 0;
    long rejected = 0;
    auto record = [&](long i, int code) {
        rejected += code != QUENLITE_OK;
        if (job.status != nullptr) {
            job.status[i] = code;
        }
    };
    for (long at = begin; at < end; ++at) {
        const long i = indices != nullptr ? indices[at] : at;
        if (skip_large && is_large(job, i)) {
            continue;
        }
        SeriesRequest req;
        const int code = accept_sphere(job.x[i], Complex(job.m_re[i], job.m_im[i]), job.nang, &req);
        if (code != QUENLITE_OK) {
            record(i, code);
        } else {
            accepted[count++] = Accepted{i, req};
        }
    }
    if (job.path == CodePath::literal) {
        for (int a = 0; a < count; ++a) {
            SeriesTerms terms;
            const bool ok = sphere_terms(accepted[a].req, job.path, scratch, &terms);
            record(accepted[a].index, ok ? finish_sphere(job, scratch, accepted[a].index, accepted[a].req, terms)
                                         : QUENLITE_SPHERE_NO_MEMORY);
        }
        return rejected;
    }
    // Sorted as keys nstart * 2^16 + position (nstart stays far below 2^40),
    // so that the requests themselves are not moved.
    std::uint64_t order[kMaxChunk];
    for (int a = 0; a < count; ++a) {
        order[a] = (static_cast<std::uint64_t>(accepted[a].req.nstart) << 16) | static_cast<std::uint64_t>(a);
    }
    std::sort(order, order + count);
    auto sorted = [&](int k) -> const Accepted& { return accepted[order[k] & 0xffff]; };
    const int width = lane_width(job.path);
    for (int first = 0; first < count; first += width) {
        const int lanes = count - first < width ? count - first : width;
        const SeriesRequest* reqs[kMaxLanes];
        for (int l = 0; l < lanes; ++l) {
            reqs[l] = &sorted(first + l).req;
        }
        SeriesTerms terms[kMaxLanes];
        const bool ok =
            lane_terms(job.path, reqs, lanes, job.amplitudes.kind == AmplitudeKind::none, scratch, terms);
        for (int l = 0; l < lanes; ++l) {
            const Accepted& s = sorted(first + l);
            record(s.index, ok ? finish_sphere(job, scratch, s.index, s.req, terms[l]) : QUENLITE_SPHERE_NO_MEMORY);
        }
    }
    return rejected;
}

// Rough cost of a sphere in nanoseconds, measured on the lane paths: some
// 300 ns of set-up (term counts, the start of the recurrences), about 50 ns
// per order of the logarithmic-derivative chain and coefficients
// (|m| x + 20 orders), and about 1 ns per term and angle of the angle sums.
// Only decides how many threads are worth starting and the order of the
// spheres; a non-finite or huge request counts as the largest.
float estimated_cost(const Batch& job, long i)
{
    const float x = job.x[i], m_re = job.m_re[i], m_im = job.m_im[i];
    const float mod = (m_re < 0 ? -m_re : m_re) + (m_im < 0 ? -m_im : m_im);
    float size = x < 3000.0f ? x : 3000.0f;
    size = size > 0.0f ? size : 0.0f;
    float orders = size * (mod > 1.0f ? mod : 1.0f);
    orders = orders < 3000.0f ? orders : 3000.0f;
    return 300.0f + 50.0f * (orders + 20.0f) + (size + 6.0f) * static_cast<float>(job.amplitudes.row);
}

// The same decision wherever it is taken: the plan and the ranges, which
// leave out what the plan holds, must agree on every sphere.
bool is_large(const Batch& job, long i) { return estimated_cost(job, i) >= kLargeSphere; }

void worker(void* context) { take_chunks<SphereScratch>(*static_cast<Batch*>(context), compute_chunk); }

void plan_large_spheres(void* context)
{
    Batch& job = *static_cast<Batch*>(context);
    publish_large_first_plan<SphereScratch>(job, lane_width(job.path),
                                            [&job](long i) { return estimated_cost(job, i); }, compute_chunk);
}

// The orders of the longest series among the first count spheres that
// may be accepted: the table of the grid's angular functions is formed for
// these. A count too low for some sphere only sends it to the core's
// kernels; one too high only costs the time of forming the table.
long largest_series(const Batch& job, long count)
{
    // An accepted sphere has x and |m| x below NMXX; the test on |m| x, in
    // double, leaves a margin of one for the float rounding of |m x|, so
    // that it turns no accepted sphere away.
    const float largest_size = static_cast<float>(NMXX);
    const double largest_y = static_cast<double>(NMXX) + 1.0;
    float top = 0.0f;
    for (long i = 0; i < count; ++i) {
        const double x = job.x[i];
        const double m2 = double{job.m_re[i]} * job.m_re[i] + double{job.m_im[i]} * job.m_im[i];
        const bool may_accept = job.x[i] <= largest_size && x * x * m2 <= largest_y * largest_y;
        top = may_accept && job.x[i] > top ? job.x[i] : top;
    }
    if (!(top > 0.0f)) {
        return 0;
    }
    const long nstop = static_cast<long>(term_counts(top, CSingle{top, 0.0f}).nstop);
    return nstop < NMXX ? nstop : NMXX;
}

int run(Batch& job, long count, int threads)
{
    if (count == 0) {
        return 0;
    }
    GridTable grid_table;
    if (job.amplitudes.kind == AmplitudeKind::grid && job.path != CodePath::literal) {
        // The grid's cosines, formed here, need the workers' environment.
        const DefinedFpEnvironment defined_environment;
        grid_table.prepare(job.path, job.nang, largest_series(job, count));
    }
    job.grid_table = &grid_table;
    const int workers = workers_worth_starting(threads, count, [&job](long i) { return estimated_cost(job, i); });
    return run_call(job, count, workers, plan_large_spheres, worker);
}

}  // namespace

int spheres_on_path(CodePath path, long count, const float* x, const float* m_re, const float* m_im, int nang,
                    float* qext, float* qsca, float* qback, float* g, float* s1_re, float* s1_im, float* s2_re,
                    float* s2_im, int* status, int threads)
{
    if (count < 0) {
        return QUENLITE_ERROR_COUNT;
    }
    if (nang < 2 || nang > static_cast<int>(MXNANG)) {
        return QUENLITE_ERROR_NANG;
    }
    bool with_amplitudes = false;
    if (x == nullptr || m_re == nullptr || m_im == nullptr || qext == nullptr || qsca == nullptr ||
        qback == nullptr || g == nullptr || !amplitude_pointers(s1_re, s1_im, s2_re, s2_im, &with_amplitudes)) {
        return QUENLITE_ERROR_NULL_POINTER;
    }
    if (sphere_arrays_overlap(count, 1, with_amplitudes ? 2 * std::size_t(nang) - 1 : 0, x, m_re, m_im, nullptr,
                              0, qext, qsca, qback, g, s1_re, s1_im, s2_re, s2_im, status)) {
        return QUENLITE_ERROR_OVERLAP;
    }
    if (threads < 0) {
        return QUENLITE_ERROR_THREADS;
    }
    // Without amplitudes the smallest grid is summed: the efficiencies
    // take only the forward and backward directions, whose sums do not
    // depend on the grid.
    Batch job{path, x, m_re, m_im, with_amplitudes ? static_cast<std::uint32_t>(nang) : 2u, qext, qsca, qback, g,
              Amplitudes{with_amplitudes ? AmplitudeKind::grid : AmplitudeKind::none, s1_re, s1_im, s2_re, s2_im,
                         with_amplitudes ? 2 * std::size_t(nang) - 1 : 0, nullptr},
              status};
    return run(job, count, threads);
}

int spheres_at_on_path(CodePath path, long count, const float* x, const float* m_re, const float* m_im, long nmu,
                       const double* mu, float* qext, float* qsca, float* qback, float* g, float* s1_re,
                       float* s1_im, float* s2_re, float* s2_im, int* status, int threads)
{
    if (count < 0) {
        return QUENLITE_ERROR_COUNT;
    }
    if (nmu < 1) {
        return QUENLITE_ERROR_NMU;
    }
    bool with_amplitudes = false;
    if (x == nullptr || m_re == nullptr || m_im == nullptr || mu == nullptr || qext == nullptr ||
        qsca == nullptr || qback == nullptr || g == nullptr ||
        !amplitude_pointers(s1_re, s1_im, s2_re, s2_im, &with_amplitudes)) {
        return QUENLITE_ERROR_NULL_POINTER;
    }
    const std::size_t cosines = static_cast<std::size_t>(nmu);
    if (sphere_arrays_overlap(count, 1, with_amplitudes ? cosines : 0, x, m_re, m_im, mu, cosines, qext, qsca,
                              qback, g, s1_re, s1_im, s2_re, s2_im, status)) {
        return QUENLITE_ERROR_OVERLAP;
    }
    if (!all_cosines(mu, nmu)) {
        return QUENLITE_ERROR_COSINE;
    }
    if (threads < 0) {
        return QUENLITE_ERROR_THREADS;
    }
    Batch job{path, x, m_re, m_im, 2u, qext, qsca, qback, g,
              Amplitudes{with_amplitudes ? AmplitudeKind::cosines : AmplitudeKind::none, s1_re, s1_im, s2_re,
                         s2_im, with_amplitudes ? std::size_t(nmu) : 0, mu},
              status};
    return run(job, count, threads);
}

int coefficients(float x, float m_re, float m_im, int capacity, float* a_re, float* a_im, float* b_re,
                 float* b_im)
{
    if (a_re == nullptr || a_im == nullptr || b_re == nullptr || b_im == nullptr) {
        return QUENLITE_ERROR_NULL_POINTER;
    }
    SeriesRequest req;
    const int code = accept_sphere(x, Complex(m_re, m_im), 2u, &req);
    if (code != QUENLITE_OK) {
        return -code;
    }
    if (capacity < req.nstop) {
        return QUENLITE_ERROR_CAPACITY;
    }
    const std::size_t terms_written = static_cast<std::size_t>(req.nstop);
    const Extent outputs[] = {extent_of(a_re, terms_written, 1, sizeof(float)),
                              extent_of(a_im, terms_written, 1, sizeof(float)),
                              extent_of(b_re, terms_written, 1, sizeof(float)),
                              extent_of(b_im, terms_written, 1, sizeof(float))};
    if (outputs_overlap(outputs, 4, nullptr, 0)) {
        return QUENLITE_ERROR_OVERLAP;
    }
    SphereScratch scratch;
    SeriesTerms terms;
    if (!sphere_terms(req, CodePath::scalar, scratch, &terms)) {
        return QUENLITE_ERROR_NO_MEMORY;
    }
    for (long n = 1; n <= terms.nstop; ++n) {
        const TermCoefficients& t = terms.terms[n];
        a_re[n - 1] = t.ar;
        a_im[n - 1] = t.ai;
        b_re[n - 1] = t.br;
        b_im[n - 1] = t.bi;
    }
    return static_cast<int>(terms.nstop);
}

}  // namespace batch
}  // namespace quenlite
