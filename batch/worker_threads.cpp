#include "worker_threads.h"

#include <pthread.h>
#include <sched.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <new>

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

std::atomic<long> started_threads{0};

bool start_thread(pthread_t* thread, void* (*fn)(void*), void* arg)
{
    pthread_attr_t attr;
    const bool have_attr = pthread_attr_init(&attr) == 0;
    if (have_attr) {
        pthread_attr_setstacksize(&attr, kWorkerStack);
    }
    const bool started = pthread_create(thread, have_attr ? &attr : nullptr, fn, arg) == 0;
    if (have_attr) {
        pthread_attr_destroy(&attr);
    }
    if (started) {
        started_threads.fetch_add(1, std::memory_order_relaxed);
    }
    return started;
}

// The threads kept from one call to the next, asleep in between: starting
// a thread costs some tens of microseconds, and starting each in turn kept
// the last of them, and the calling thread, waiting some hundreds at the
// start of every call; waking the kept ones is one broadcast. They are
// started as calls first need them, at most kPoolThreads, and stopped and
// joined when the library is unloaded or the process exits. A process
// forked from one with a pool has none of its threads and starts its own;
// a call that finds the pool in use by another host thread starts threads
// of its own, as every call did before.
constexpr int kPoolThreads = 63;

struct Pool;

struct PoolSlot {
    Pool* pool;
    int index;
    unsigned long seen;  // the last job this thread has looked at
};

struct Pool {
    pthread_mutex_t lock;
    pthread_cond_t work;      // a job has been handed out, or the pool stops
    pthread_cond_t finished;  // the last thread of a job is done
    pid_t owner;              // the process whose threads these are
    int started = 0;
    pthread_t threads[kPoolThreads];
    PoolSlot slots[kPoolThreads];
    bool in_use = false;
    bool stopping = false;
    unsigned long job = 0;  // counts the jobs handed out
    int taking_part = 0;    // threads 0 ... taking_part-1 run the job
    int running = 0;        // of them, those not yet done
    void (*body)(void*) = nullptr;
    void* context = nullptr;
    // In a child after fork, the parent's pool as the fork copied it:
    // never used, but kept reachable rather than lost.
    Pool* forked_from = nullptr;
};

void* pool_thread(void* arg)
{
    PoolSlot& slot = *static_cast<PoolSlot*>(arg);
    Pool& pool = *slot.pool;
    pthread_mutex_lock(&pool.lock);
    for (;;) {
        while (!pool.stopping && pool.job == slot.seen) {
            pthread_cond_wait(&pool.work, &pool.lock);
        }
        if (pool.stopping) {
            break;
        }
        slot.seen = pool.job;
        if (slot.index >= pool.taking_part) {
            continue;
        }
        void (*body)(void*) = pool.body;
        void* context = pool.context;
        pthread_mutex_unlock(&pool.lock);
        body(context);
        pthread_mutex_lock(&pool.lock);
        if (--pool.running == 0) {
            pthread_cond_signal(&pool.finished);
        }
    }
    pthread_mutex_unlock(&pool.lock);
    return nullptr;
}

Pool* new_pool()
{
    void* storage = std::malloc(sizeof(Pool));
    if (storage == nullptr) {
        return nullptr;
    }
    Pool* pool = new (storage) Pool;
    pthread_mutex_init(&pool->lock, nullptr);
    pthread_cond_init(&pool->work, nullptr);
    pthread_cond_init(&pool->finished, nullptr);
    pool->owner = getpid();
    return pool;
}

std::atomic<Pool*> the_pool{nullptr};

// This process's pool, started if there is none yet; null without memory.
// In a child after fork the parent's pool is left as it is (its threads
// do not exist here, and its lock may have been held at the fork).
Pool* pool_of_this_process()
{
    Pool* pool = the_pool.load(std::memory_order_acquire);
    const pid_t self = getpid();
    while (pool == nullptr || pool->owner != self) {
        Pool* fresh = new_pool();
        if (fresh == nullptr) {
            return nullptr;
        }
        fresh->forked_from = pool;
        if (the_pool.compare_exchange_strong(pool, fresh, std::memory_order_acq_rel)) {
            return fresh;
        }
        pthread_mutex_destroy(&fresh->lock);
        pthread_cond_destroy(&fresh->work);
        pthread_cond_destroy(&fresh->finished);
        std::free(fresh);
    }
    return pool;
}

// Hands body(context) to `helpers` threads of the pool, starting those it
// lacks; false when another call holds the pool.
bool pool_begin(Pool& pool, int helpers, void (*body)(void*), void* context)
{
    pthread_mutex_lock(&pool.lock);
    if (pool.in_use || pool.stopping) {
        pthread_mutex_unlock(&pool.lock);
        return false;
    }
    if (pool.started < helpers) {
        // Pool threads take no signals: the host's handlers and waits keep
        // to its own threads.
        sigset_t all, host;
        sigfillset(&all);
        pthread_sigmask(SIG_SETMASK, &all, &host);
        while (pool.started < helpers) {
            PoolSlot& slot = pool.slots[pool.started];
            slot = PoolSlot{&pool, pool.started, pool.job};
            if (!start_thread(&pool.threads[pool.started], pool_thread, &slot)) {
                break;
            }
            ++pool.started;
        }
        pthread_sigmask(SIG_SETMASK, &host, nullptr);
    }
    pool.in_use = true;
    pool.body = body;
    pool.context = context;
    pool.taking_part = helpers < pool.started ? helpers : pool.started;
    pool.running = pool.taking_part;
    ++pool.job;
    pthread_cond_broadcast(&pool.work);
    pthread_mutex_unlock(&pool.lock);
    return true;
}

// Waits until every thread of the job is done and frees the pool.
void pool_end(Pool& pool)
{
    pthread_mutex_lock(&pool.lock);
    while (pool.running > 0) {
        pthread_cond_wait(&pool.finished, &pool.lock);
    }
    pool.in_use = false;
    pthread_mutex_unlock(&pool.lock);
}

// On unloading and at exit: the pool threads stop and are joined. A pool
// of another process (this one forked from it) has no threads here and is
// left; so is one still in use at exit, whose threads end with the
// process.
__attribute__((destructor)) void stop_pool()
{
    Pool* pool = the_pool.load(std::memory_order_acquire);
    if (pool == nullptr || pool->owner != getpid()) {
        return;
    }
    pthread_mutex_lock(&pool->lock);
    if (pool->in_use) {
        pthread_mutex_unlock(&pool->lock);
        return;
    }
    pool->stopping = true;
    pthread_cond_broadcast(&pool->work);
    pthread_mutex_unlock(&pool->lock);
    for (int i = 0; i < pool->started; ++i) {
        pthread_join(pool->threads[i], nullptr);
    }
    the_pool.store(nullptr, std::memory_order_release);
    pthread_mutex_destroy(&pool->lock);
    pthread_cond_destroy(&pool->work);
    pthread_cond_destroy(&pool->finished);
    std::free(pool);
}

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

int worker_cap(int threads)
{
    const int cpus = available_cpus();
    return threads == 0 || threads > cpus ? cpus : threads;
}

long threads_started() { return started_threads.load(std::memory_order_relaxed); }

void ChunkQueue::wait_a_moment()
{
    // The wait lasts as long as the calling thread takes to plan, some
    // microseconds per thousand items, shorter than a sleep and wake-up.
    sched_yield();
}

bool plan_largest_first(PlannedItem* items, long count, double work_left, int workers, int min_chunk,
                        long max_chunk, PlanStorage& storage, ChunkPlan* plan)
{
    long* order = nullptr;
    long* bounds = nullptr;
    if (!sort_into_plan_storage(items, count, min_chunk, storage, &order, &bounds)) {
        return false;
    }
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
    Pool* pool = workers > 1 && workers - 1 <= kPoolThreads ? pool_of_this_process() : nullptr;
    if (pool != nullptr && pool_begin(*pool, workers - 1, body, context)) {
        prepare(context);
        body(context);
        pool_end(*pool);
        return;
    }
    Body b{body, context};
    pthread_t* started = nullptr;
    int count = 0;
    if (workers > 1) {
        started = static_cast<pthread_t*>(std::malloc(sizeof(pthread_t) * std::size_t(workers - 1)));
    }
    while (started != nullptr && count < workers - 1 && start_thread(&started[count], run_body, &b)) {
        ++count;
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
