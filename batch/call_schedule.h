// How a batch call spreads its spheres over its workers, the same for
// every kind of sphere the batch computes: how many threads are worth
// starting, the largest-first plan of the expensive spheres, and the loop
// each worker runs over the call's chunk queue. A kind brings its own
// estimate of a sphere's cost and its own computation of a chunk.
//
// A Job is the state the workers of one call share; these need of it
//   long count; int workers; bool large_first; ChunkQueue* queue;
//   PlanStorage* storage; const long* planned; std::atomic<long> rejected;
// and a chunk computation
//   long compute_chunk(const Job&, Scratch&, const long* indices, long begin, long end, bool skip_large)
// which computes spheres indices[begin ... end-1] (or [begin, end) when
// indices is null), the large ones left out when skip_large, and returns
// how many it rejected.
#ifndef QUENLITE_BATCH_CALL_SCHEDULE_H
#define QUENLITE_BATCH_CALL_SCHEDULE_H

#include "fp_environment.h"
#include "worker_threads.h"

#include <atomic>
#include <climits>
#include <cstddef>

namespace quenlite {
namespace batch {

// The most spheres a worker takes at once: the more, the closer in chain
// length the sorted groups of a chunk come (a group runs as long as its
// longest member). A chunk's requests live on the worker's stack.
constexpr long kMaxChunk = 256;

// Spheres estimated at this many nanoseconds or more go first, largest
// first, so that none of them is left for the end of the call; and being
// of similar size, the spheres of a chunk fill the lanes of its groups
// evenly. Cheaper ones stay in index order: their outputs then lie
// together, where scattered they would share cache lines between the
// workers, at a cost of up to a few microseconds per sphere.
constexpr float kLargeSphere = 40e3f;

// Work below this, in estimated nanoseconds, is not worth one more thread:
// starting and joining one costs some tens of microseconds.
constexpr double kWorkPerThread = 100e3;

// The workers worth starting for count spheres whose estimated costs (in
// nanoseconds) cost(i) gives: one, and one more per kWorkPerThread of work,
// at most what the threads argument allows and at most one per sphere.
// Only the first spheres are summed once the cap is reached.
template <class Cost>
int workers_worth_starting(int threads, long count, Cost cost)
{
    if (threads == 1 || count <= 1) {
        return 1;
    }
    const int cap = worker_cap(threads);
    double work = 0.0;
    for (long i = 0; i < count && work < cap * kWorkPerThread; ++i) {
        work += double{cost(i)};
    }
    const double wanted = 1.0 + work / kWorkPerThread;
    const int workers = wanted < cap ? static_cast<int>(wanted) : cap;
    return workers > count ? static_cast<int>(count) : workers;
}

// Each worker's loop: chunks from the call's queue, the plan's first, then
// ranges in index order (which leave out the large spheres while a plan
// holds them), until none is left.
template <class Scratch, class Job, class ComputeChunk>
void take_chunks(Job& job, ComputeChunk compute_chunk)
{
    const DefinedFpEnvironment defined_environment;
    Scratch scratch;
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

// Without storage for the plan, the calling thread computes the large
// spheres itself, in index order, a chunk of them at a time.
template <class Scratch, class Job, class Cost, class ComputeChunk>
void compute_large_spheres(Job& job, Cost cost, ComputeChunk compute_chunk)
{
    Scratch scratch;
    long list[kMaxChunk];
    long listed = 0;
    long rejected = 0;
    for (long i = 0; i < job.count; ++i) {
        if (cost(i) >= kLargeSphere) {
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
// ranges): the plan of the large spheres, in chunks of at least min_chunk
// spheres, published to the queue. Each sphere's results depend on that
// sphere alone, so the order in which they are computed changes no bit.
template <class Scratch, class Job, class Cost, class ComputeChunk>
void publish_large_first_plan(Job& job, int min_chunk, Cost cost, ComputeChunk compute_chunk)
{
    if (!job.large_first) {
        job.queue->publish(ChunkPlan{nullptr, nullptr, 0});
        return;
    }
    // The same environment as the workers', so that the costs, and with
    // them which spheres are large, come out alike.
    const DefinedFpEnvironment defined_environment;
    double work = 0.0;
    long large = 0;
    for (long i = 0; i < job.count; ++i) {
        const float c = cost(i);
        work += double{c};
        large += c >= kLargeSphere;
    }
    ChunkPlan plan{nullptr, nullptr, 0};
    GrowingBuffer item_storage;
    PlannedItem* items = large > 0 ? reserve_array<PlannedItem>(item_storage, std::size_t(large)) : nullptr;
    if (items != nullptr) {
        long n = 0;
        for (long i = 0; i < job.count && n < large; ++i) {
            const float c = cost(i);
            if (c >= kLargeSphere) {
                items[n++] = PlannedItem{c, i};
            }
        }
        if (plan_largest_first(items, large, work, job.workers, min_chunk, kMaxChunk, *job.storage, &plan)) {
            job.planned = plan.order;
        } else {
            items = nullptr;
        }
    }
    if (large > 0 && items == nullptr) {
        compute_large_spheres<Scratch>(job, cost, compute_chunk);
    }
    job.queue->publish(plan);
}

// Runs a call of count spheres on workers threads: prepare (which
// publishes the call's plan) on the calling thread first, then body (its
// take_chunks) on every worker. Returns the number of rejected spheres,
// at most INT_MAX.
template <class Job>
int run_call(Job& job, long count, int workers, void (*prepare)(void*), void (*body)(void*))
{
    job.count = count;
    job.workers = workers;
    job.large_first = workers > 1;
    ChunkQueue queue(count, workers, kMaxChunk);
    PlanStorage storage;
    job.queue = &queue;
    job.storage = &storage;
    run_workers(workers, prepare, body, &job);
    const long rejected = job.rejected.load(std::memory_order_relaxed);
    return rejected < INT_MAX ? static_cast<int>(rejected) : INT_MAX;
}

}  // namespace batch
}  // namespace quenlite

#endif
