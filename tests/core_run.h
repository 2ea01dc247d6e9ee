// Runs the Mie core on canary-filled storage and keeps everything it wrote
// and printed.
#ifndef QUENLITE_CORE_RUN_H
#define QUENLITE_CORE_RUN_H

#include "bhmie.h"
#include "simd/dispatch.h"

#include "test_support.h"

#include <cstring>
#include <string>
#include <vector>

namespace quenlite_test {

constexpr float kCanary = -123.25f;

struct CoreRun {
    bool computed = false;
    std::string printed;
    float qext = kCanary;
    float qsca = kCanary;
    float qback = kCanary;
    float gsca = kCanary;
    // Grid indices 0 ... 2*nang; the core may touch only 1 ... 2*nang-1.
    std::vector<quenlite::CSingle> s1;
    std::vector<quenlite::CSingle> s2;
};

// The arrays get 2*nang+1 elements (at most the angle limit's worth), all
// canaries, so that a write outside 1 ... 2*nang-1 shows.
inline CoreRun run_core_on(quenlite::CodePath path, float x, quenlite::CSingle m, std::uint32_t nang)
{
    CoreRun r;
    const std::size_t size = 2 * std::size_t{nang <= quenlite::MXNANG ? nang : 0} + 1;
    r.s1.assign(size, quenlite::CSingle{kCanary, kCanary});
    r.s2 = r.s1;
    r.printed = capture_stdout([&] {
        r.computed = quenlite::bhmie_on_path(path, x, m, nang, r.s1.data(), r.s2.data(), &r.qext, &r.qsca,
                                             &r.qback, &r.gsca);
    });
    return r;
}

inline CoreRun run_core(float x, quenlite::CSingle m, std::uint32_t nang)
{
    return run_core_on(quenlite::active_code_path(), x, m, nang);
}

inline bool untouched(const CoreRun& r)
{
    auto intact = [](float v) { return bits_of(v) == bits_of(kCanary); };
    for (std::size_t k = 0; k < r.s1.size(); ++k) {
        if (!intact(r.s1[k].re) || !intact(r.s1[k].im) || !intact(r.s2[k].re) || !intact(r.s2[k].im)) {
            return false;
        }
    }
    return intact(r.qext) && intact(r.qsca) && intact(r.qback) && intact(r.gsca);
}

inline bool same_bits(quenlite::CSingle a, quenlite::CSingle b)
{
    return bits_of(a.re) == bits_of(b.re) && bits_of(a.im) == bits_of(b.im);
}

inline quenlite::CSingle negated(quenlite::CSingle a) { return quenlite::CSingle{-a.re, -a.im}; }

}  // namespace quenlite_test

#endif
