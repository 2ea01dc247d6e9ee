// Threads for one call: woken from the library's pool (or started, when
// another call holds it), given chunks of the batch from a shared queue,
// and done before the call returns. The pool's threads sleep between
// calls and are stopped and joined when the library is unloaded, so that
// loading and unloading it leaves no thread or state behind.
#ifndef QUENLITE_BATCH_WORKER_THREADS_H
#define QUENLITE_BATCH_WORKER_THREADS_H

#include "scratch.h"

#include <algorithm>
#include <atomic>
#include <cstddef>

namespace quenlite {
namespace batch {

// The CPUs in the calling thread's affinity mask, at least 1.
int available_cpus();

// The workers a call may use for a threads argument of 0 (every CPU) or
// k > 1: at most the CPUs of the affinity mask, since more threads than
// CPUs only take turns on them while each costs a start and a stack.
int worker_cap(int threads);

// How many threads the calls of this process have started so far, the
// pool's and the calls' own; for the tests, which check that a call starts
// no more than its cap allows.
long threads_started();

// Items in the order the workers take them, cut into chunks: chunk k is
// positions [bounds[k], bounds[k+1]) of order.
struct ChunkPlan {
    const long* order;
    const long* bounds;
    long chunks;
};

// An item of a plan and its estimated cost.
struct PlannedItem {
    float cost;
    long index;
};

// The storage of a plan, released with it.
struct PlanStorage {
    GrowingBuffer order;
    GrowingBuffer bounds;
};

// Orders items[0 ... count-1] by cost, the most expensive first (equal
// costs in index order), and cuts that order into chunks that shrink as
// the work left shrinks: each takes a quarter of a worker's share of the
// work still left (work_left at first, the plan's own items and whatever
// follows them), but no less than a 64th of a worker's share of the
// whole; at least min_chunk items (the last one excepted), at most
// max_chunk. items is sorted in place. False when the storage cannot be
// had.
bool plan_largest_first(PlannedItem* items, long count, double work_left, int workers, int min_chunk,
                        long max_chunk, PlanStorage& storage, ChunkPlan* plan);

// What every way of cutting a plan starts from: storage for the order of
// count items and the bounds of chunks of at least min_chunk of them, and
// items sorted by cost, the most expensive first (equal costs in index
// order). False when the storage cannot be had.
inline bool sort_into_plan_storage(PlannedItem* items, long count, int min_chunk, PlanStorage& storage, long** order,
                                   long** bounds)
{
    const std::size_t n = static_cast<std::size_t>(count);
    *order = reserve_array<long>(storage.order, n);
    *bounds = reserve_array<long>(storage.bounds, n / std::size_t(min_chunk) + 2);
    if (*order == nullptr || *bounds == nullptr) {
        return false;
    }
    std::sort(items, items + count, [](const PlannedItem& a, const PlannedItem& b) {
        return a.cost > b.cost || (a.cost == b.cost && a.index < b.index);
    });
    return true;
}

// Hands out the chunks of a call to whichever worker asks first: a worker
// that met large items simply takes fewer chunks, so a few slow items do
// not idle the others. The chunks of a plan come first, once it has been
// published; then ranges of [0, count) in index order, which shrink as
// fewer items are left (a quarter of a worker's share of them, from 16 to
// max_range items), so that several workers finish close together. The plan
// may be published while the workers already take ranges; a worker that
// finds no range left waits for it, so that none of its chunks is left.
class ChunkQueue {
public:
    enum class Chunk { none, planned, range };

    ChunkQueue(long count, int workers, long max_range) : count_(count), workers_(workers), max_range_(max_range) {}

    // Exactly once per call; chunks 0 for no plan.
    void publish(const ChunkPlan& plan)
    {
        plan_ = plan;
        published_.store(true, std::memory_order_release);
    }

    Chunk take(long* begin, long* end)
    {
        if (take_planned(begin, end)) {
            return Chunk::planned;
        }
        if (take_range(begin, end)) {
            return Chunk::range;
        }
        // The ranges are gone: only the plan may be left.
        while (!published_.load(std::memory_order_acquire)) {
            wait_a_moment();
        }
        return take_planned(begin, end) ? Chunk::planned : Chunk::none;
    }

private:
    bool take_planned(long* begin, long* end)
    {
        if (!published_.load(std::memory_order_acquire)) {
            return false;
        }
        const long k = next_planned_.fetch_add(1, std::memory_order_relaxed);
        if (k >= plan_.chunks) {
            return false;
        }
        *begin = plan_.bounds[k];
        *end = plan_.bounds[k + 1];
        return true;
    }

    bool take_range(long* begin, long* end)
    {
        long b = next_.load(std::memory_order_relaxed);
        long e;
        do {
            if (b >= count_) {
                return false;
            }
            // One worker has no one to finish with: its ranges keep their size.
            long chunk = workers_ > 1 ? (count_ - b) / (4L * workers_) : max_range_;
            chunk = chunk < 16 ? 16 : (chunk > max_range_ ? max_range_ : chunk);
            // Whole multiples of 16, so that every lane group of a range of
            // like items is full (lane widths divide 16).
            chunk -= chunk % 16;
            e = count_ - b < chunk ? count_ : b + chunk;
        } while (!next_.compare_exchange_weak(b, e, std::memory_order_relaxed));
        *begin = b;
        *end = e;
        return true;
    }

    static void wait_a_moment();

    std::atomic<long> next_{0};
    std::atomic<long> next_planned_{0};
    std::atomic<bool> published_{false};
    ChunkPlan plan_{nullptr, nullptr, 0};
    long count_;
    int workers_;
    long max_range_;
};

// Runs body(context) on `workers` threads, the calling thread being one of
// them, and returns when every one has finished; with one worker, on the
// calling thread alone, starting none. The calling thread runs
// prepare(context) first, once the other threads have been woken or
// started, so that it works while they come up. Threads that cannot be
// started are simply missing: the others take their chunks.
void run_workers(int workers, void (*prepare)(void*), void (*body)(void*), void* context);

}  // namespace batch
}  // namespace quenlite

#endif
