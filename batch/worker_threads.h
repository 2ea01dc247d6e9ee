// Threads for one call: started, given chunks of the batch from a shared
// counter, and joined before the call returns. Nothing outlives the call,
// so loading and unloading the library leaves no thread or state behind.
#ifndef QUENLITE_BATCH_WORKER_THREADS_H
#define QUENLITE_BATCH_WORKER_THREADS_H

#include <atomic>

namespace quenlite {
namespace batch {

// The CPUs in the calling thread's affinity mask, at least 1.
int available_cpus();

// Hands out [begin, end) ranges of at most chunk items of [0, count), in
// order, to whichever worker asks first: a worker that met large spheres
// simply takes fewer chunks, so a few slow items do not idle the others.
class ChunkQueue {
public:
    ChunkQueue(long count, long chunk) : count_(count), chunk_(chunk) {}
    bool take(long* begin, long* end)
    {
        const long b = next_.fetch_add(chunk_, std::memory_order_relaxed);
        if (b >= count_) {
            return false;
        }
        *begin = b;
        *end = count_ - b < chunk_ ? count_ : b + chunk_;
        return true;
    }

private:
    std::atomic<long> next_{0};
    long count_;
    long chunk_;
};

// Runs body(context) on `workers` threads, the calling thread being one of
// them, and returns when every one has finished. Threads that cannot be
// started are simply missing: the others take their chunks.
void run_workers(int workers, void (*body)(void*), void* context);

}  // namespace batch
}  // namespace quenlite

#endif
