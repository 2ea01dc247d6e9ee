// The workers of a call where the platform has no threads (the browser's
// WebAssembly module): the calling thread is the only worker, so every
// call runs its preparation and then its body in turn. The chunks still
// bound each worker's working storage, as with threads.
#include "worker_threads.h"

#include <algorithm>

namespace quenlite {
namespace batch {

int available_cpus() { return 1; }

// One thread, whatever the request.
int worker_cap(int /*threads*/) { return 1; }

long threads_started() { return 0; }

// The one worker publishes its plan before it takes a chunk, so it never
// waits for one.
void ChunkQueue::wait_a_moment() {}

// With a single worker nobody finishes late: the costliest items still
// come first, so that like items share lane groups, and the chunks are as
// large as allowed.
bool plan_largest_first(PlannedItem* items, long count, double /*work_left*/, int /*workers*/, int min_chunk,
                        long max_chunk, PlanStorage& storage, ChunkPlan* plan)
{
    long* order = nullptr;
    long* bounds = nullptr;
    if (!sort_into_plan_storage(items, count, min_chunk, storage, &order, &bounds)) {
        return false;
    }
    const long size = std::max<long>(max_chunk, min_chunk);
    long chunks = 0;
    bounds[0] = 0;
    for (long at = 0; at < count; ++at) {
        order[at] = items[at].index;
        if ((at + 1) % size == 0 || at + 1 == count) {
            bounds[++chunks] = at + 1;
        }
    }
    *plan = ChunkPlan{order, bounds, chunks};
    return true;
}

void run_workers(int /*workers*/, void (*prepare)(void*), void (*body)(void*), void* context)
{
    prepare(context);
    body(context);
}

}  // namespace batch
}  // namespace quenlite
