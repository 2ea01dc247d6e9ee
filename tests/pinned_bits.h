// The pinned-bits table's row type and the digest of the amplitude arrays,
// shared by the table's generator and its test.
#ifndef QUENLITE_PINNED_BITS_H
#define QUENLITE_PINNED_BITS_H

#include "csingle.h"

#include <cstdint>
#include <cstring>
#include <initializer_list>

namespace quenlite_test {

struct PinnedRow {
    const char* regime;
    float x;
    float m_re, m_im;
    std::uint32_t nang;
    // Bit patterns of qext, qsca, qback, gsca.
    std::uint32_t q[4];
    // amplitude_digest of S1 and S2.
    std::uint64_t amplitudes;
};

// FNV-1a over the float bit patterns of S1 at grid indices 1 ... 2*nang-1,
// then S2, real before imaginary, each pattern fed least significant byte
// first, so the digest does not depend on the host's byte order.
inline std::uint64_t amplitude_digest(const quenlite::CSingle* s1, const quenlite::CSingle* s2, std::uint32_t nang)
{
    std::uint64_t h = 0xcbf29ce484222325ull;
    auto feed = [&h](float v) {
        std::uint32_t u;
        std::memcpy(&u, &v, sizeof u);
        for (int b = 0; b < 4; ++b) {
            h = (h ^ ((u >> (8 * b)) & 0xffu)) * 0x100000001b3ull;
        }
    };
    for (const quenlite::CSingle* s : {s1, s2}) {
        for (std::uint32_t k = 1; k <= 2 * nang - 1; ++k) {
            feed(s[k].re);
            feed(s[k].im);
        }
    }
    return h;
}

}  // namespace quenlite_test

#endif
