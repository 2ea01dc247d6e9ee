// Eight float lanes and two quads of double lanes, AVX2. Only the units
// compiled with -mavx2 -mfma include this, and they run only where the CPU
// has both. No fused multiply-add is formed from separate operations:
// contraction stays off.
#ifndef QUENLITE_LANES_AVX2_H
#define QUENLITE_LANES_AVX2_H

#include "csingle.h"

#include <immintrin.h>

namespace quenlite {
namespace {

struct Avx2Lanes {
    static constexpr int width = 8;
    using F = __m256;
    struct D {
        __m256d lo, hi;
    };
    static F load(const float* p) { return _mm256_loadu_ps(p); }
    static void store(float* p, F v) { _mm256_storeu_ps(p, v); }
    static F splat(float v) { return _mm256_set1_ps(v); }
    static D splat(double v) { return D{_mm256_set1_pd(v), _mm256_set1_pd(v)}; }
    static F add(F a, F b) { return _mm256_add_ps(a, b); }
    static F sub(F a, F b) { return _mm256_sub_ps(a, b); }
    static F mul(F a, F b) { return _mm256_mul_ps(a, b); }
    static D sub(D a, D b) { return D{_mm256_sub_pd(a.lo, b.lo), _mm256_sub_pd(a.hi, b.hi)}; }
    static D mul(D a, D b) { return D{_mm256_mul_pd(a.lo, b.lo), _mm256_mul_pd(a.hi, b.hi)}; }
    // u/n, correctly rounded: a true division in both quads. On AMD Zen 3 a
    // quad's division takes the divider about 4 cycles and one issue slot,
    // while the exact multiply-add quotient of order_division.h takes five
    // slots of the two multiply pipes, which the products of the sums need.
    // With six vectors in flight the angle sums of 20000 angles at x = 2000
    // took 0.84 ns per term-angle with both quads divided, 0.98 with one
    // quad multiplied, 1.06 with both (on Zen 1, which splits 256-bit
    // operations in two, one multiplied had beaten both multiplied).
    static D div_by_order(D u, D n, D) { return D{_mm256_div_pd(u.lo, n.lo), _mm256_div_pd(u.hi, n.hi)}; }
    static D widen(F a)
    {
        return D{_mm256_cvtps_pd(_mm256_castps256_ps128(a)), _mm256_cvtps_pd(_mm256_extractf128_ps(a, 1))};
    }
    static F narrow(D a)
    {
        return _mm256_insertf128_ps(_mm256_castps128_ps256(_mm256_cvtpd_ps(a.lo)), _mm256_cvtpd_ps(a.hi), 1);
    }
    // Four floats a quad, each converted straight to or from memory: no
    // lane crosses the halves of a register.
    static void narrow_store(float* p, D a)
    {
        _mm_storeu_ps(p, _mm256_cvtpd_ps(a.lo));
        _mm_storeu_ps(p + 4, _mm256_cvtpd_ps(a.hi));
    }
    static D widen_load(const float* p)
    {
        return D{_mm256_cvtps_pd(_mm_loadu_ps(p)), _mm256_cvtps_pd(_mm_loadu_ps(p + 4))};
    }
    static constexpr bool kPairStores = true;
    // unpacklo/hi pair lanes 0,1 | 4,5 and 2,3 | 6,7; the two 128-bit
    // permutes put the pairs in lane order.
    static void store_pairs(CSingle* p, F re, F im)
    {
        const __m256 lo = _mm256_unpacklo_ps(re, im);
        const __m256 hi = _mm256_unpackhi_ps(re, im);
        float* f = reinterpret_cast<float*>(p);  // CSingle arrays are contiguous float pairs
        _mm256_storeu_ps(f, _mm256_permute2f128_ps(lo, hi, 0x20));
        _mm256_storeu_ps(f + 8, _mm256_permute2f128_ps(lo, hi, 0x31));
    }
    static void store_pairs_reversed(CSingle* p, F re, F im)
    {
        const __m256i reversed = _mm256_set_epi32(0, 1, 2, 3, 4, 5, 6, 7);
        store_pairs(p, _mm256_permutevar8x32_ps(re, reversed), _mm256_permutevar8x32_ps(im, reversed));
    }
};

}  // namespace
}  // namespace quenlite

#endif
