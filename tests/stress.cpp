// Load: as many threads as the machine has cores call mie on a mix of
// requests up to the full limits, and every result must be the bits a
// serial run gave. Prints the calls made and the resident memory after a
// warm-up and at the end; fails if memory grew by more than the slack.
//
//   stress LIBRARY CALLS_PER_THREAD
#include <dlfcn.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <thread>
#include <vector>

namespace {

using MieFn = void (*)(int, float, float, float, float*, float*, float*, float*, float*, float*, float*,
                       float*);

struct Request {
    int nang;
    float x, m_re, m_im;
};

// From the smallest call to the full angle and term limits.
const Request kMix[] = {
    {2, 1.0f, 1.5f, 0.0f},        {91, 10.0f, 1.5f, 0.01f},  {7, 0.1f, 1.33f, 0.1f},
    {1000, 100.0f, 1.33f, 0.001f}, {33, 29.85f, 100.0f, 0.0f}, {20000, 0.5f, 1.5f, 0.0f},
    {181, 300.0f, 2.0f, 1.0f},     {20000, 2000.0f, 1.33f, 0.0f}, {5, 1e-6f, 1.33f, 0.1f},
    {20001, 1.0f, 1.5f, 0.0f},     {3, 29.86f, 100.0f, 0.0f}, {64, 5.0f, 1.0f, 0.0f},
};
constexpr std::size_t kMixSize = sizeof kMix / sizeof kMix[0];
// The full-size request is drawn once in this many calls.
constexpr unsigned kFullSizeEvery = 16;

struct Outputs {
    std::vector<float> data;  // four efficiencies, then the four arrays
};

Outputs run(MieFn mie, const Request& r)
{
    const std::size_t n = (r.nang >= 2 && r.nang <= 20000) ? 2 * std::size_t(r.nang) - 1 : 1;
    Outputs o;
    o.data.assign(4 + 4 * n, -1.0f);
    float* d = o.data.data();
    mie(r.nang, r.x, r.m_re, r.m_im, d, d + 1, d + 2, d + 3, d + 4, d + 4 + n, d + 4 + 2 * n, d + 4 + 3 * n);
    return o;
}

long resident_kib()
{
    long pages_total = 0, pages_resident = 0;
    std::FILE* f = std::fopen("/proc/self/statm", "r");
    if (f == nullptr || std::fscanf(f, "%ld %ld", &pages_total, &pages_resident) != 2) {
        pages_resident = -1;
    }
    if (f != nullptr) {
        std::fclose(f);
    }
    return pages_resident * (sysconf(_SC_PAGESIZE) / 1024);
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 3) {
        std::fprintf(stderr, "usage: stress LIBRARY CALLS_PER_THREAD\n");
        return 2;
    }
    void* lib = dlopen(argv[1], RTLD_NOW);
    if (lib == nullptr) {
        std::fprintf(stderr, "%s\n", dlerror());
        return 2;
    }
    MieFn mie = reinterpret_cast<MieFn>(dlsym(lib, "mie"));
    const long calls = std::atol(argv[2]);
    // The diagnostics of the rejected requests in the mix go to /dev/null.
    if (std::freopen("/dev/null", "w", stdout) == nullptr) {
        return 2;
    }

    std::vector<Outputs> serial;
    for (const Request& r : kMix) {
        serial.push_back(run(mie, r));
    }
    const unsigned threads = std::max(2u, std::thread::hardware_concurrency());
    std::atomic<long> mismatches{0};
    std::atomic<long> done{0};
    auto work = [&](unsigned t, long count) {
        unsigned state = 2654435761u * (t + 1);
        for (long i = 0; i < count; ++i) {
            state = state * 1664525u + 1013904223u;
            std::size_t pick = (state >> 8) % kMixSize;
            if (pick == 7 && (state >> 4) % kFullSizeEvery != 0) {
                pick = 0;
            }
            if (std::memcmp(run(mie, kMix[pick]).data.data(), serial[pick].data.data(),
                            serial[pick].data.size() * sizeof(float)) != 0) {
                ++mismatches;
            }
            ++done;
        }
    };
    auto round = [&](long count) {
        std::vector<std::thread> pool;
        for (unsigned t = 0; t < threads; ++t) {
            pool.emplace_back(work, t, count);
        }
        for (auto& th : pool) {
            th.join();
        }
    };
    round(std::max(1L, calls / 4));
    const long warm = resident_kib();
    round(calls);
    const long end = resident_kib();
    dlclose(lib);

    const long growth = end - warm;
    std::fprintf(stderr, "stress: %u threads, %ld calls, %ld mismatches; resident %ld KiB after warm-up, %ld KiB at end\n",
                 threads, done.load(), mismatches.load(), warm, end);
    // Allocator arenas may still settle a little after the warm-up; a leak
    // per call would grow by the number of calls instead. A sanitizer's
    // allocator holds freed memory back on purpose, so there only the bits
    // are judged.
#if defined(__has_feature)  // clang names its sanitizers this way, GCC by macros
#define QUENLITE_STRESS_CLANG_SANITIZED (__has_feature(address_sanitizer) || __has_feature(thread_sanitizer))
#else
#define QUENLITE_STRESS_CLANG_SANITIZED 0
#endif
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__) || QUENLITE_STRESS_CLANG_SANITIZED
    const long slack_kib = std::numeric_limits<long>::max();
#else
    const long slack_kib = 4096;
#endif
    if (mismatches != 0 || growth > slack_kib) {
        std::fprintf(stderr, "stress: FAILED (growth %ld KiB)\n", growth);
        return 1;
    }
    return 0;
}
