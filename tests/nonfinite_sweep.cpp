// A hunt for accepted requests whose outputs are not finite.
//
//   nonfinite_sweep [COUNT [THREADS [PATH]]]
//
// sums COUNT requests (default 1100000, of which over a million are
// accepted) on THREADS threads (default 4) on the code path PATH (default:
// the one bhmie dispatches to) and prints every accepted request with a
// non-finite efficiency or amplitude, as hex floats, then a summary line.
// Exit status 1 when it found any.
//
// The requests are a fixed pseudo-random sequence, the same on every run
// and for every thread count, concentrated where the series is hardest for
// float arithmetic:
//  - near the term limit, |m x| within 0.5 % of the largest accepted value,
//    for |m| log-uniform in [1, 100] and in [100, 3e9] (the largest |m| an
//    accepted size of at least 1e-6 allows): there the downward recurrence
//    for D_n runs over thousands of orders and crosses many poles;
//  - over the whole accepted range of x for |m| log-uniform in [0.01, 1e4].
// Half the requests are lossless; the others have Im m / Re m log-uniform
// in [1e-8, 10]. Requests the library rejects (the edge of the term limit
// is drawn on both sides) are counted and skipped.
//
// A benchmark-style tool, not a test: a million requests near the limit
// take about a minute of CPU.
#include "bhmie.h"
#include "simd/dispatch.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace {

using quenlite::CSingle;

// splitmix64: a generator whose output is fixed by its definition, so the
// sequence of requests does not depend on the standard library.
std::uint64_t mix(std::uint64_t z)
{
    z += 0x9e3779b97f4a7c15ull;
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
    return z ^ (z >> 31);
}

struct Draws {
    std::uint64_t state;
    double unit() { return static_cast<double>(mix(state++) >> 11) * 0x1p-53; }
    double log_uniform(double lo, double hi) { return lo * std::pow(hi / lo, unit()); }
};

struct Request {
    float x;
    CSingle m;
};

// The largest |m x| the term limit accepts: nmx = trunc(|m x|) + 15 <= 3000
// once |m x| exceeds the x-based count.
constexpr double kTopYmod = 2985.0;

Request request_number(std::uint64_t i)
{
    Draws d{i * 8};
    const double kind = d.unit();
    const double modulus = kind < 0.4 ? d.log_uniform(1.0, 100.0)
                                      : kind < 0.8 ? d.log_uniform(100.0, 3e9) : d.log_uniform(0.01, 1e4);
    const double ratio = d.unit() < 0.5 ? 0.0 : d.log_uniform(1e-8, 10.0);
    const double re = modulus / std::sqrt(1.0 + ratio * ratio);
    const double im = re * ratio;
    double x;
    if (kind < 0.8) {
        // For |m| near 1 the x-based count governs; the tail keeps such
        // spheres near their own limit too.
        const double top = modulus > 1.01 ? kTopYmod / modulus : 2970.0;
        x = top * (1.0 - 0.005 * (2.0 * d.unit() - 0.2));
    } else {
        x = d.log_uniform(1e-6, kTopYmod / std::fmax(modulus, 1.0));
    }
    return {static_cast<float>(x), {static_cast<float>(re), static_cast<float>(im)}};
}

struct Tally {
    std::uint64_t accepted = 0;
    std::uint64_t rejected = 0;
    std::vector<std::string> findings;
};

bool all_finite(const CSingle* s, std::size_t count)
{
    for (std::size_t k = 1; k <= count; ++k) {
        if (!std::isfinite(s[k].re) || !std::isfinite(s[k].im)) {
            return false;
        }
    }
    return true;
}

void sweep_slice(quenlite::CodePath path, std::uint64_t begin, std::uint64_t end, Tally* tally)
{
    constexpr std::uint32_t nang = 3;
    CSingle s1[2 * nang], s2[2 * nang];
    for (std::uint64_t i = begin; i < end; ++i) {
        const Request r = request_number(i);
        float q[4];
        if (!quenlite::bhmie_on_path(path, r.x, r.m, nang, s1, s2, &q[0], &q[1], &q[2], &q[3])) {
            ++tally->rejected;
            continue;
        }
        ++tally->accepted;
        const bool finite = std::isfinite(q[0]) && std::isfinite(q[1]) && std::isfinite(q[2]) &&
                            std::isfinite(q[3]) && all_finite(s1, 2 * nang - 1) && all_finite(s2, 2 * nang - 1);
        if (!finite) {
            char line[256];
            std::snprintf(line, sizeof line, "request %llu: x=%a m=%a%+ai qext=%g qsca=%g qback=%g g=%g",
                          static_cast<unsigned long long>(i), double{r.x}, double{r.m.re}, double{r.m.im},
                          double{q[0]}, double{q[1]}, double{q[2]}, double{q[3]});
            tally->findings.push_back(line);
        }
    }
}

}  // namespace

int main(int argc, char** argv)
{
    const std::uint64_t count = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 1100000;
    const unsigned threads = argc > 2 ? static_cast<unsigned>(std::atoi(argv[2])) : 4;
    quenlite::CodePath path = quenlite::active_code_path();
    if (argc > 3 && (!quenlite::code_path_from_name(argv[3], &path) || !quenlite::code_path_available(path))) {
        std::fprintf(stderr, "nonfinite_sweep: path %s is unknown or not available here\n", argv[3]);
        return 2;
    }
    if (threads == 0) {
        std::fprintf(stderr, "usage: nonfinite_sweep [COUNT [THREADS [PATH]]]\n");
        return 2;
    }
    // The rejections print their diagnostics; they are counted instead.
    if (std::freopen("/dev/null", "w", stdout) == nullptr) {
        return 2;
    }
    std::vector<Tally> tallies(threads);
    std::vector<std::thread> pool;
    for (unsigned t = 0; t < threads; ++t) {
        pool.emplace_back(sweep_slice, path, count * t / threads, count * (t + 1) / threads, &tallies[t]);
    }
    Tally total;
    for (unsigned t = 0; t < threads; ++t) {
        pool[t].join();
        total.accepted += tallies[t].accepted;
        total.rejected += tallies[t].rejected;
        for (const std::string& f : tallies[t].findings) {
            std::fprintf(stderr, "%s\n", f.c_str());
        }
        total.findings.insert(total.findings.end(), tallies[t].findings.begin(), tallies[t].findings.end());
    }
    std::fprintf(stderr, "path %s: %llu requests, %llu accepted, %llu rejected, %zu with a non-finite output\n",
                 quenlite::code_path_name(path), static_cast<unsigned long long>(count),
                 static_cast<unsigned long long>(total.accepted), static_cast<unsigned long long>(total.rejected),
                 total.findings.size());
    return total.findings.empty() ? 0 : 1;
}
