// Eight float lanes and two quads of double lanes, AVX2 with fused
// multiply-add. Only the units compiled with -mavx2 -mfma include this, and
// they run only where the CPU has both. No fused multiply-add is formed
// from separate operations: contraction stays off, and fma appears only
// in the exact division of order_division.h.
#ifndef QUENLITE_LANES_AVX2_H
#define QUENLITE_LANES_AVX2_H

#include "csingle.h"
#include "simd/order_division.h"

#include <immintrin.h>

namespace quenlite {
namespace {

struct Avx2Quad {
    static __m256d mul(__m256d a, __m256d b) { return _mm256_mul_pd(a, b); }
    static __m256d fma(__m256d a, __m256d b, __m256d c) { return _mm256_fmadd_pd(a, b, c); }
    static __m256d fnma(__m256d a, __m256d b, __m256d c) { return _mm256_fnmadd_pd(a, b, c); }
    static __m256d with_sign_of(__m256d m, __m256d s) { return _mm256_or_pd(m, _mm256_and_pd(s, _mm256_set1_pd(-0.0))); }
};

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
    // One quad through the divider, the other through the multiply-add
    // units (order_division.h): both give the correctly rounded quotient,
    // and the two units then work side by side. On a core that splits
    // 256-bit operations in two (AMD Zen 1) the five multiply-adds of a
    // quad cost more than its division, on cores with a slow divider the
    // reverse; the angular recurrence measured 1.84 ns per term-angle with
    // both quads multiplied, 1.50 split, 1.39 both divided on Zen 1.
    static D div_by_order(D u, D n, D inv_n)
    {
        return D{_mm256_div_pd(u.lo, n.lo), quotient_by_order<Avx2Quad>(u.hi, n.hi, inv_n.hi)};
    }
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
