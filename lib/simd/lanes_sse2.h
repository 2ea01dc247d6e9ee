// Four float lanes and two pairs of double lanes, SSE2: the x86-64 baseline.
#ifndef QUENLITE_LANES_SSE2_H
#define QUENLITE_LANES_SSE2_H

#include "csingle.h"

#include <emmintrin.h>

namespace quenlite {
namespace {

// Works on four floats in one register and carries their doubles as two registers, lo for lanes 0
// and 1 and hi for lanes 2 and 3. Values reach double through widen or widen_load and return
// through narrow or narrow_store, each keeping that lane order. Complex results leave through the
// pair stores, which interleave separate real and imaginary registers.
struct Sse2Lanes {
    static constexpr int width = 4;
    using F = __m128;
    struct D {
        __m128d lo, hi;
    };
    static F load(const float* p) { return _mm_loadu_ps(p); }
    static void store(float* p, F v) { _mm_storeu_ps(p, v); }
    static F splat(float v) { return _mm_set1_ps(v); }
    static D splat(double v) { return D{_mm_set1_pd(v), _mm_set1_pd(v)}; }
    static F add(F a, F b) { return _mm_add_ps(a, b); }
    static F sub(F a, F b) { return _mm_sub_ps(a, b); }
    static F mul(F a, F b) { return _mm_mul_ps(a, b); }
    static D sub(D a, D b) { return D{_mm_sub_pd(a.lo, b.lo), _mm_sub_pd(a.hi, b.hi)}; }
    static D mul(D a, D b) { return D{_mm_mul_pd(a.lo, b.lo), _mm_mul_pd(a.hi, b.hi)}; }
    // u/n, correctly rounded: a true division.
    static D div_by_order(D u, D n, D) { return D{_mm_div_pd(u.lo, n.lo), _mm_div_pd(u.hi, n.hi)}; }
    // The conversion reads the two low floats of its operand, so movehl first brings lanes 2 and 3
    // down.
    static D widen(F a) { return D{_mm_cvtps_pd(a), _mm_cvtps_pd(_mm_movehl_ps(a, a))}; }
    static F narrow(D a) { return _mm_movelh_ps(_mm_cvtpd_ps(a.lo), _mm_cvtpd_ps(a.hi)); }
    // Two floats a half, each converted straight to or from memory.
    static void narrow_store(float* p, D a)
    {
        _mm_storel_pi(reinterpret_cast<__m64*>(p), _mm_cvtpd_ps(a.lo));
        _mm_storel_pi(reinterpret_cast<__m64*>(p + 2), _mm_cvtpd_ps(a.hi));
    }
    static D widen_load(const float* p)
    {
        // The double here merely carries the bits of two floats; _mm_load_sd reads 8 bytes and
        // needs no 16-byte alignment.
        return D{_mm_cvtps_pd(_mm_castpd_ps(_mm_load_sd(reinterpret_cast<const double*>(p)))),
                 _mm_cvtps_pd(_mm_castpd_ps(_mm_load_sd(reinterpret_cast<const double*>(p + 2))))};
    }
    static constexpr bool kPairStores = true;
    static void store_pairs(CSingle* p, F re, F im)
    {
        float* f = reinterpret_cast<float*>(p);  // CSingle arrays are contiguous float pairs
        // unpacklo gives re0 im0 re1 im1 and unpackhi re2 im2 re3 im3, already in memory order.
        _mm_storeu_ps(f, _mm_unpacklo_ps(re, im));
        _mm_storeu_ps(f + 4, _mm_unpackhi_ps(re, im));
    }
    static void store_pairs_reversed(CSingle* p, F re, F im)
    {
        // Lane 3 moves to lane 0, so p[0] receives re3, im3 and p[3] receives re0, im0; p is still
        // the lowest address written.
        store_pairs(p, _mm_shuffle_ps(re, re, _MM_SHUFFLE(0, 1, 2, 3)), _mm_shuffle_ps(im, im, _MM_SHUFFLE(0, 1, 2, 3)));
    }
};

}  // namespace
}  // namespace quenlite

#endif
