// The fill value of the fuzzers' host arrays: a signalling-NaN pattern the
// computation never produces, so any element that still holds it was not
// written.
#ifndef QUENLITE_FUZZ_CANARY_H
#define QUENLITE_FUZZ_CANARY_H

#include <cstdint>
#include <cstring>

namespace {

constexpr std::uint32_t kCanaryBits = 0x7fa5a5a5u;

inline float canary()
{
    float f;
    std::memcpy(&f, &kCanaryBits, sizeof f);
    return f;
}

inline bool is_canary(float v)
{
    std::uint32_t u;
    std::memcpy(&u, &v, sizeof u);
    return u == kCanaryBits;
}

}  // namespace

#endif
