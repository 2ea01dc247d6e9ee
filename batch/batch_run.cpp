// A batch call: its checks, the number of threads worth starting, the
// order in which the spheres are handed out, and the workers, each taking
// chunks of spheres from a shared queue, deciding acceptance with the
// core's check, and computing the accepted spheres of a chunk in groups of
// the path's lane width.
#include "batch_run.h"

#include "array_overlap.h"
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

// All four amplitude pointers or none; some but not all is an error.
bool amplitude_pointers(float* a, float* b, float* c, float* d, bool* present)
{
    const int given = (a != nullptr) + (b != nullptr) + (c != nullptr) + (d != nullptr);
    *present = given == 4;
    return given == 0 || given == 4;
}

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

// The most spheres a worker takes at once: the more, the closer in chain
// length the sorted groups come (a group runs as long as its longest
// member). A chunk's requests live on the worker's stack, about 16 KB.
constexpr long kMaxChunk = 256;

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

void worker(void* context)
{
    Batch& job = *static_cast<Batch*>(context);
    const DefinedFpEnvironment defined_environment;
    SphereScratch scratch;
    long rejected = 0;
    long begin, end;
    for (;;) {
        const ChunkQueue::Chunk chunk = job.queue->take(&begin, &end);
        if (chunk == ChunkQueue::Chunk::none) {
            break;
        }
        const bool planned = chunk == ChunkQueue::Chunk::planned;
        rejected += compute_chunk(job, scratch, planned ? job.planned : nullptr, begin, end,
                                  !planned && job.large_first);
    }
    job.rejected.fetch_add(rejected, std::memory_order_relaxed);
}

// Rough cost of a sphere in nanoseconds, measured on the lane paths: some
// 300 ns of set-up (term counts, the start of the recurrences), about 50 ns
// per order of the logarithmic-derivative chain and coefficients
// (|m| x + 20 orders), and about 1 ns per term and angle of the angle sums.
// Only decides how many threads are worth starting and the order of the
// spheres; a non-finite or huge request counts as the largest.
float estimated_cost(float x, float m_re, float m_im, std::size_t angles)
{
    const float mod = (m_re < 0 ? -m_re : m_re) + (m_im < 0 ? -m_im : m_im);
    float size = x < 3000.0f ? x : 3000.0f;
    size = size > 0.0f ? size : 0.0f;
    float orders = size * (mod > 1.0f ? mod : 1.0f);
    orders = orders < 3000.0f ? orders : 3000.0f;
    return 300.0f + 50.0f * (orders + 20.0f) + (size + 6.0f) * static_cast<float>(angles);
}

// Spheres estimated at this many nanoseconds or more go first, largest
// first, so that none of them is left for the end of the call; and being
// of similar size, the spheres of a chunk fill the lanes of its groups
// evenly. Cheaper ones stay in index order: their outputs then lie
// together, where scattered they would share cache lines between the
// workers, at a cost of up to a few microseconds per sphere.
constexpr float kLargeSphere = 40e3f;

// The same decision wherever it is taken: the plan and the ranges, which
// leave out what the plan holds, must agree on every sphere.
bool is_large(const Batch& job, long i)
{
    return estimated_cost(job.x[i], job.m_re[i], job.m_im[i], job.amplitudes.row) >= kLargeSphere;
}

// Work below this, in estimated nanoseconds, is not worth one more thread:
// starting and joining one costs some tens of microseconds.
constexpr double kWorkPerThread = 100e3;

// Without storage for the plan, the calling thread computes the large
// spheres itself, in index order, before the ranges run out.
void compute_large_spheres(Batch& job)
{
    SphereScratch scratch;
    long list[kMaxChunk];
    long listed = 0;
    long rejected = 0;
    for (long i = 0; i < job.count; ++i) {
        if (is_large(job, i)) {
            list[listed++] = i;
        }
        if (listed == kMaxChunk || (listed > 0 && i == job.count - 1)) {
            rejected += compute_chunk(job, scratch, list, 0, listed, false);
            listed = 0;
        }
    }
    job.rejected.fetch_add(rejected, std::memory_order_relaxed);
}

// Run by the calling thread while the others start (and already take
// ranges): the plan of the large spheres. Each sphere's results depend on
// that sphere alone, so the order in which they are computed changes no
// bit.
void plan_large_spheres(void* context)
{
    Batch& job = *static_cast<Batch*>(context);
    if (!job.large_first) {
        job.queue->publish(ChunkPlan{nullptr, nullptr, 0});
        return;
    }
    // The same environment as the workers', so that is_large decides alike.
    const DefinedFpEnvironment defined_environment;
    double work = 0.0;
    long large = 0;
    for (long i = 0; i < job.count; ++i) {
        const float cost = estimated_cost(job.x[i], job.m_re[i], job.m_im[i], job.amplitudes.row);
        work += double{cost};
        large += cost >= kLargeSphere;
    }
    ChunkPlan plan{nullptr, nullptr, 0};
    GrowingBuffer item_storage;
    PlannedItem* items = large > 0 ? reserve_array<PlannedItem>(item_storage, std::size_t(large)) : nullptr;
    if (items != nullptr) {
        long n = 0;
        for (long i = 0; i < job.count && n < large; ++i) {
            const float cost = estimated_cost(job.x[i], job.m_re[i], job.m_im[i], job.amplitudes.row);
            if (cost >= kLargeSphere) {
                items[n++] = PlannedItem{cost, i};
            }
        }
        if (plan_largest_first(items, large, work, job.workers, lane_width(job.path), kMaxChunk, *job.storage,
                               &plan)) {
            job.planned = plan.order;
        } else {
            items = nullptr;
        }
    }
    if (large > 0 && items == nullptr) {
        compute_large_spheres(job);
    }
    job.queue->publish(plan);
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
    int workers = 1;
    if (threads != 1 && count > 1) {
        const int cap = worker_cap(threads);
        double work = 0.0;
        for (long i = 0; i < count && work < cap * kWorkPerThread; ++i) {
            work += double{estimated_cost(job.x[i], job.m_re[i], job.m_im[i], job.amplitudes.row)};
        }
        const double wanted = 1.0 + work / kWorkPerThread;
        workers = wanted < cap ? static_cast<int>(wanted) : cap;
        if (workers > count) {
            workers = static_cast<int>(count);
        }
    }
    job.count = count;
    job.workers = workers;
    job.large_first = workers > 1;
    ChunkQueue queue(count, workers, kMaxChunk);
    PlanStorage storage;
    job.queue = &queue;
    job.storage = &storage;
    GridTable grid_table;
    if (job.amplitudes.kind == AmplitudeKind::grid && job.path != CodePath::literal) {
        // The grid's cosines, formed here, need the workers' environment.
        const DefinedFpEnvironment defined_environment;
        grid_table.prepare(job.path, job.nang, largest_series(job, count));
    }
    job.grid_table = &grid_table;
    run_workers(workers, plan_large_spheres, worker, &job);
    const long rejected = job.rejected.load(std::memory_order_relaxed);
    return rejected < INT_MAX ? static_cast<int>(rejected) : INT_MAX;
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
    for (long j = 0; j < nmu; ++j) {
        if (!(mu[j] >= -1.0 && mu[j] <= 1.0)) {
            return QUENLITE_ERROR_COSINE;
        }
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
