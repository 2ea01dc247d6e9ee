// A batch call of layered spheres: the checks, the cost of a sphere, which
// decides the threads worth starting and the order in which the spheres
// are handed out (the pool, the queue and the largest-first plan are the
// homogeneous batch's), and the chunks, each computed in groups of whole
// spheres by the layered series.
#include "layered_run.h"

#include "array_overlap.h"
#include "call_arguments.h"
#include "call_schedule.h"
#include "cosine_sums.h"
#include "fp_environment.h"
#include "layered_grid.h"
#include "layered_series.h"
#include "limits_and_paths.h"
#include "quenlite_batch.h"
#include "series/term_counts.h"
#include "simd/dispatch.h"
#include "worker_threads.h"

#include <algorithm>
#include <atomic>
#include <climits>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace quenlite {
namespace batch {

namespace {

// Everything the workers of one call share.
struct LayeredBatch {
    CodePath path;
    int layers;
    const float* x;
    const float* m_re;
    const float* m_im;
    float* qext;
    float* qsca;
    float* qback;
    float* g;
    float* s1_re;  // all four null: efficiencies only
    float* s1_im;
    float* s2_re;
    float* s2_im;
    long row;             // amplitudes per sphere
    const double* mu;     // the cosines, or null for the grid of nang angles
    std::uint32_t nang;
    int* status;
    long count = 0;
    int workers = 1;
    bool large_first = false;
    ChunkQueue* queue = nullptr;
    PlanStorage* storage = nullptr;
    const long* planned = nullptr;
    const LayeredGridTable* grid = nullptr;  // the grid's cosines and angular table
    std::atomic<long> rejected{0};
};

struct WorkerScratch {
    LayeredScratch series;
    GrowingBuffer grid_sums;
};

// Writes the outputs of accepted sphere i.
int finish_sphere(const LayeredBatch& job, WorkerScratch& scratch, long i, const LayeredEfficiencies& e,
                  const LayeredTerms& terms)
{
    const bool amplitudes = job.s1_re != nullptr;
    const double* mu = job.mu != nullptr ? job.mu : job.grid->cosines();
    if (amplitudes && mu == nullptr) {
        return QUENLITE_SPHERE_NO_MEMORY;
    }
    job.qext[i] = static_cast<float>(e.qext);
    job.qsca[i] = static_cast<float>(e.qsca);
    job.qback[i] = static_cast<float>(e.qback);
    job.g[i] = static_cast<float>(e.g);
    if (amplitudes) {
        const std::size_t first = std::size_t(i) * std::size_t(job.row);
        const CosineRow row{job.s1_re + first, job.s1_im + first, job.s2_re + first, job.s2_im + first};
        if (job.mu != nullptr || !job.grid->sums(job.path, terms.terms, terms.nstop, scratch.grid_sums, row)) {
            sum_at_cosines(terms.terms, terms.nstop, mu, job.row, row);
        }
    }
    return QUENLITE_OK;
}

// Rough cost of a sphere in nanoseconds, measured on the AVX2 lanes for
// core-shell spheres of outer x 1 ... 1000: some 500 ns of set-up (the
// starting values' sines, cosines and exponentials), about 6 ns per layer
// and order of its chains (each layer runs two chains over the larger of
// its |m| x and the outer x, plus some 20 orders), and about 1 ns per term
// and angle of the angle sums. Only decides how many threads are worth
// starting and the order of the spheres (which also makes the spheres of a
// lane group alike); a non-finite or huge request counts as the largest.
float estimated_cost(const LayeredBatch& job, long i)
{
    const std::size_t at = std::size_t(i) * std::size_t(job.layers);
    const float limit = static_cast<float>(kMaxLayeredOrders);
    float size = job.x[at + std::size_t(job.layers) - 1];
    size = size < limit ? size : limit;
    size = size > 0.0f ? size : 0.0f;
    float chains = 0.0f;
    for (int j = 0; j < job.layers; ++j) {
        const float re = job.m_re[at + std::size_t(j)];
        const float im = job.m_im[at + std::size_t(j)];
        const float mod = (re < 0 ? -re : re) + (im < 0 ? -im : im);
        float orders = size * (mod > 1.0f ? mod : 1.0f);
        orders = orders < limit ? orders : limit;
        chains += orders + 20.0f;
    }
    return 500.0f + 6.0f * chains + (size + 6.0f) * static_cast<float>(job.row);
}

bool is_large(const LayeredBatch& job, long i) { return estimated_cost(job, i) >= kLargeSphere; }

// Spheres indices[begin ... end-1], or spheres [begin, end) when indices
// is null, the large ones left out when skip_large: the rejected ones get
// their codes, the accepted ones are ordered by their estimated cost
// (which changes no bit) and computed in groups of the path's lane width,
// so that the lanes of a group run chains of similar length; those of more
// than kMaxLaneTerms terms one at a time.
long compute_chunk(const LayeredBatch& job, WorkerScratch& scratch, const long* indices, long begin, long end,
                   bool skip_large)
{
    struct Accepted {
        long index;
        long nstop;
    };
    Accepted accepted[kMaxChunk];
    std::uint64_t order[kMaxChunk];
    int count = 0;
    long rejected = 0;
    auto record = [&](long i, int code) {
        rejected += code != QUENLITE_OK;
        if (job.status != nullptr) {
            job.status[i] = code;
        }
    };
    const std::size_t layers = std::size_t(job.layers);
    for (long at = begin; at < end; ++at) {
        const long i = indices != nullptr ? indices[at] : at;
        if (skip_large && is_large(job, i)) {
            continue;
        }
        const std::size_t first = std::size_t(i) * layers;
        long nstop = 0;
        const int code = accept_layered_sphere(job.layers, job.x + first, job.m_re + first, job.m_im + first,
                                               scratch.series, &nstop);
        if (code != QUENLITE_OK) {
            record(i, code);
            continue;
        }
        // Keyed by the bits of the (positive) cost, then the position.
        const float cost = estimated_cost(job, i);
        std::uint32_t bits;
        std::memcpy(&bits, &cost, sizeof bits);
        order[count] = (static_cast<std::uint64_t>(bits) << 16) | static_cast<std::uint64_t>(count);
        accepted[count++] = Accepted{i, nstop};
    }
    std::sort(order, order + count);
    const bool amplitudes = job.s1_re != nullptr;
    const int width = layered_lane_width(job.path);
    for (int k = 0; k < count;) {
        LayeredMember members[kMaxLayeredLanes];
        long index[kMaxLayeredLanes];
        int lanes = 0;
        // A sphere too long for the lanes goes alone, on the scalar path.
        bool alone = false;
        while (k < count && lanes < width && !alone) {
            const Accepted& a = accepted[order[k] & 0xffff];
            if (a.nstop > kMaxLaneTerms) {
                if (lanes > 0) {
                    break;
                }
                alone = true;
            }
            const std::size_t first = std::size_t(a.index) * layers;
            members[lanes] = LayeredMember{job.x + first, job.m_re + first, job.m_im + first, a.nstop};
            index[lanes++] = a.index;
            ++k;
        }
        int code[kMaxLayeredLanes];
        LayeredEfficiencies e[kMaxLayeredLanes];
        LayeredTerms terms[kMaxLayeredLanes];
        layered_group(alone ? CodePath::scalar : job.path, job.layers, members, lanes, amplitudes, scratch.series,
                      code, e, terms);
        for (int l = 0; l < lanes; ++l) {
            record(index[l], code[l] == QUENLITE_OK ? finish_sphere(job, scratch, index[l], e[l], terms[l]) : code[l]);
        }
    }
    return rejected;
}

void worker(void* context) { take_chunks<WorkerScratch>(*static_cast<LayeredBatch*>(context), compute_chunk); }

void plan_large_spheres(void* context)
{
    LayeredBatch& job = *static_cast<LayeredBatch*>(context);
    publish_large_first_plan<WorkerScratch>(job, 1, [&job](long i) { return estimated_cost(job, i); },
                                            compute_chunk);
}

// The terms of the largest outer x among the first count spheres that may
// be accepted: the grid's angular table is formed for these. A count too
// low for some sphere only sends it to the sums at the grid's cosines; one
// too high only costs the time of forming the table.
long largest_series(const LayeredBatch& job, long count)
{
    const float limit = static_cast<float>(kMaxLayeredOrders);
    float top = 0.0f;
    for (long i = 0; i < count; ++i) {
        const float x = job.x[std::size_t(i) * std::size_t(job.layers) + std::size_t(job.layers) - 1];
        top = x <= limit && x > top ? x : top;
    }
    if (!(top > 0.0f)) {
        return 0;
    }
    return static_cast<long>(term_counts_fast(top, CSingle{0.0f, 0.0f}).nstop);
}

int run(LayeredBatch& job, long count, int threads)
{
    if (count == 0) {
        return 0;
    }
    LayeredGridTable grid;
    if (job.s1_re != nullptr && job.mu == nullptr) {
        // The grid's cosines, formed here, need the workers' environment.
        const DefinedFpEnvironment defined_environment;
        grid.prepare(job.nang, largest_series(job, count));
    }
    job.grid = &grid;
    const int workers = workers_worth_starting(threads, count, [&job](long i) { return estimated_cost(job, i); });
    return run_call(job, count, workers, plan_large_spheres, worker);
}

// The call checks both entries share, in their order: count, layers, the
// size of the layer arrays. QUENLITE_OK when they pass.
int check_call(long count, int layers)
{
    if (count < 0) {
        return QUENLITE_ERROR_COUNT;
    }
    if (layers < 1 || layers > kMaxLayers) {
        return QUENLITE_ERROR_LAYERS;
    }
    // Every array of count * layers floats must be addressable.
    const unsigned long long values = static_cast<unsigned long long>(count) * static_cast<unsigned long long>(layers);
    if (values > static_cast<unsigned long long>(PTRDIFF_MAX) / sizeof(float)) {
        return QUENLITE_ERROR_LAYER_ARRAYS;
    }
    return QUENLITE_OK;
}

bool inputs_present(const float* x, const float* m_re, const float* m_im, float* qext, float* qsca, float* qback,
                    float* g)
{
    return x != nullptr && m_re != nullptr && m_im != nullptr && qext != nullptr && qsca != nullptr &&
           qback != nullptr && g != nullptr;
}

}  // namespace

int layered_spheres_on_path(CodePath path, long count, int layers, const float* x, const float* m_re,
                            const float* m_im, int nang, float* qext, float* qsca, float* qback, float* g,
                            float* s1_re, float* s1_im, float* s2_re, float* s2_im, int* status, int threads)
{
    const int call = check_call(count, layers);
    if (call != QUENLITE_OK) {
        return call;
    }
    if (nang < 2 || nang > static_cast<int>(MXNANG)) {
        return QUENLITE_ERROR_NANG;
    }
    bool amplitudes = false;
    if (!inputs_present(x, m_re, m_im, qext, qsca, qback, g) ||
        !amplitude_pointers(s1_re, s1_im, s2_re, s2_im, &amplitudes)) {
        return QUENLITE_ERROR_NULL_POINTER;
    }
    const long row = amplitudes ? 2 * static_cast<long>(nang) - 1 : 0;
    if (sphere_arrays_overlap(count, std::size_t(layers), std::size_t(row), x, m_re, m_im, nullptr, 0, qext, qsca,
                              qback, g, s1_re, s1_im, s2_re, s2_im, status)) {
        return QUENLITE_ERROR_OVERLAP;
    }
    if (threads < 0) {
        return QUENLITE_ERROR_THREADS;
    }
    LayeredBatch job{path, layers, x, m_re, m_im, qext, qsca, qback, g, s1_re, s1_im, s2_re, s2_im, row, nullptr,
                     static_cast<std::uint32_t>(nang), status};
    return run(job, count, threads);
}

int layered_spheres_at_on_path(CodePath path, long count, int layers, const float* x, const float* m_re,
                               const float* m_im, long nmu, const double* mu, float* qext, float* qsca,
                               float* qback, float* g, float* s1_re, float* s1_im, float* s2_re, float* s2_im,
                               int* status, int threads)
{
    const int call = check_call(count, layers);
    if (call != QUENLITE_OK) {
        return call;
    }
    if (nmu < 1) {
        return QUENLITE_ERROR_NMU;
    }
    bool amplitudes = false;
    if (!inputs_present(x, m_re, m_im, qext, qsca, qback, g) || mu == nullptr ||
        !amplitude_pointers(s1_re, s1_im, s2_re, s2_im, &amplitudes)) {
        return QUENLITE_ERROR_NULL_POINTER;
    }
    const std::size_t cosines = static_cast<std::size_t>(nmu);
    if (sphere_arrays_overlap(count, std::size_t(layers), amplitudes ? cosines : 0, x, m_re, m_im, mu, cosines, qext,
                              qsca, qback, g, s1_re, s1_im, s2_re, s2_im, status)) {
        return QUENLITE_ERROR_OVERLAP;
    }
    if (!all_cosines(mu, nmu)) {
        return QUENLITE_ERROR_COSINE;
    }
    if (threads < 0) {
        return QUENLITE_ERROR_THREADS;
    }
    LayeredBatch job{path, layers, x, m_re, m_im, qext, qsca, qback, g, s1_re, s1_im, s2_re, s2_im,
                     amplitudes ? nmu : 0, mu, 2u, status};
    return run(job, count, threads);
}

int layered_spheres(long count, int layers, const float* x, const float* m_re, const float* m_im, int nang,
                    float* qext, float* qsca, float* qback, float* g, float* s1_re, float* s1_im, float* s2_re,
                    float* s2_im, int* status, int threads)
{
    return layered_spheres_on_path(active_code_path(), count, layers, x, m_re, m_im, nang, qext, qsca, qback, g,
                                   s1_re, s1_im, s2_re, s2_im, status, threads);
}

int layered_spheres_at(long count, int layers, const float* x, const float* m_re, const float* m_im, long nmu,
                       const double* mu, float* qext, float* qsca, float* qback, float* g, float* s1_re,
                       float* s1_im, float* s2_re, float* s2_im, int* status, int threads)
{
    return layered_spheres_at_on_path(active_code_path(), count, layers, x, m_re, m_im, nmu, mu, qext, qsca, qback,
                                      g, s1_re, s1_im, s2_re, s2_im, status, threads);
}

}  // namespace batch
}  // namespace quenlite
