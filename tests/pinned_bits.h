// The pinned-bits table's row type and the digest of the amplitude arrays,
// shared by the table's generator and its test; the paths test digests its
// runs the same way.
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

// FNV-1a over float bit patterns, each pattern fed least significant byte
// first, so the digest does not depend on the host's byte order.
class FloatDigest {
public:
    void feed(float v)
    {
        std::uint32_t u;
        std::memcpy(&u, &v, sizeof u);
        for (int b = 0; b < 4; ++b) {
            h_ = (h_ ^ ((u >> (8 * b)) & 0xffu)) * 0x100000001b3ull;
        }
    }
    void feed(quenlite::CSingle c)
    {
        feed(c.re);
        feed(c.im);
    }
    std::uint64_t value() const { return h_; }

private:
    std::uint64_t h_ = 0xcbf29ce484222325ull;
};

// The digest of S1 at grid indices 1 ... 2*nang-1, then S2, real before
// imaginary.
inline std::uint64_t amplitude_digest(const quenlite::CSingle* s1, const quenlite::CSingle* s2, std::uint32_t nang)
{
    FloatDigest d;
    for (const quenlite::CSingle* s : {s1, s2}) {
        for (std::uint32_t k = 1; k <= 2 * nang - 1; ++k) {
            d.feed(s[k]);
        }
    }
    return d.value();
}

}  // namespace quenlite_test

#endif
