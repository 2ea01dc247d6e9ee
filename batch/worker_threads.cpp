#include "worker_threads.h"

#include <pthread.h>
#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>

namespace quenlite {
namespace batch {

namespace {

struct Body {
    void (*fn)(void*);
    void* context;
};

void* run_body(void* arg)
{
    const Body* body = static_cast<const Body*>(arg);
    body->fn(body->context);
    return nullptr;
}

// Stack of each started thread: fixed rather than inherited from the
// host's stack limit, which may be huge or unlimited; the series keeps its
// storage on the heap and needs a few kilobytes of stack.
constexpr std::size_t kWorkerStack = std::size_t{1} << 20;

}  // namespace

int available_cpus()
{
    // The mask may be larger than the default cpu_set_t on machines with
    // very many CPUs; grow it until the kernel accepts it.
    for (int cpus = CPU_SETSIZE; cpus <= (1 << 20); cpus *= 4) {
        cpu_set_t* set = CPU_ALLOC(cpus);
        if (set == nullptr) {
            break;
        }
        const std::size_t size = CPU_ALLOC_SIZE(cpus);
        CPU_ZERO_S(size, set);
        if (sched_getaffinity(0, size, set) == 0) {
            const int n = CPU_COUNT_S(size, set);
            CPU_FREE(set);
            return n > 0 ? n : 1;
        }
        CPU_FREE(set);
    }
    const long online = sysconf(_SC_NPROCESSORS_ONLN);
    return online > 0 ? static_cast<int>(online) : 1;
}

void ChunkQueue::wait_a_moment()
{
    // The wait lasts as long as the calling thread takes to plan, some
    // microseconds per thousand items, shorter than a sleep and wake-up.
    sched_yield();
}

bool plan_largest_first(PlannedItem* items, long count, double work_left, int workers, int min_chunk,
                        long max_chunk, PlanStorage& storage, ChunkPlan* plan)
{
    const std::size_t n = static_cast<std::size_t>(count);
    long* order = reserve_array<long>(storage.order, n);
    long* bounds = reserve_array<long>(storage.bounds, n / std::size_t(min_chunk) + 2);
    if (order == nullptr || bounds == nullptr) {
        return false;
    }
    std::sort(items, items + count, [](const PlannedItem& a, const PlannedItem& b) {
        return a.cost > b.cost || (a.cost == b.cost && a.index < b.index);
    });
    const double least = work_left / (64.0 * workers);
    long chunks = 0;
    long at = 0;
    bounds[0] = 0;
    while (at < count) {
        const double wanted = work_left / (4.0 * workers) > least ? work_left / (4.0 * workers) : least;
        const long begin = at;
        double taken = 0.0;
        while (at < count && at - begin < max_chunk && (at - begin < min_chunk || taken < wanted)) {
            order[at] = items[at].index;
            taken += double{items[at].cost};
            ++at;
        }
        work_left -= taken;
        bounds[++chunks] = at;
    }
    *plan = ChunkPlan{order, bounds, chunks};
    return true;
}

void run_workers(int workers, void (*prepare)(void*), void (*body)(void*), void* context)
{
    Body b{body, context};
    pthread_t* started = nullptr;
    int count = 0;
    if (workers > 1) {
        started = static_cast<pthread_t*>(std::malloc(sizeof(pthread_t) * std::size_t(workers - 1)));
    }
    if (started != nullptr) {
        pthread_attr_t attr;
        const bool have_attr = pthread_attr_init(&attr) == 0;
        if (have_attr) {
            pthread_attr_setstacksize(&attr, kWorkerStack);
        }
        for (; count < workers - 1; ++count) {
            if (pthread_create(&started[count], have_attr ? &attr : nullptr, run_body, &b) != 0) {
                break;
            }
        }
        if (have_attr) {
            pthread_attr_destroy(&attr);
        }
    }
    prepare(context);
    run_body(&b);
    for (int i = 0; i < count; ++i) {
        pthread_join(started[i], nullptr);
    }
    std::free(started);
}

}  // namespace batch
}  // namespace quenlite
