// Four orders of the series side by side, AVX2: their doubles in one
// register, their floats in one four-float register. Only the unit
// compiled with -mavx2 includes this. No fused multiply-add: the unit is
// built without -mfma, and contraction is off.
#ifndef QUENLITE_ORDER_LANES_AVX2_H
#define QUENLITE_ORDER_LANES_AVX2_H

#include "csingle.h"

#include <immintrin.h>

namespace quenlite {
namespace {

struct Avx2OrderLanes {
    static constexpr int width = 4;
    using D = __m256d;
    using F = __m128;
    static D splat(double v) { return _mm256_set1_pd(v); }
    // first, first + 1, ... (small integers: exact).
    static D count_up(double first) { return _mm256_set_pd(first + 3.0, first + 2.0, first + 1.0, first); }
    static D load(const double* p) { return _mm256_loadu_pd(p); }
    static void store(double* p, D v) { _mm256_storeu_pd(p, v); }
    static D add(D a, D b) { return _mm256_add_pd(a, b); }
    static D sub(D a, D b) { return _mm256_sub_pd(a, b); }
    static D mul(D a, D b) { return _mm256_mul_pd(a, b); }
    static D div(D a, D b) { return _mm256_div_pd(a, b); }
    static D sqrt(D a) { return _mm256_sqrt_pd(a); }
    static D abs(D a) { return _mm256_andnot_pd(_mm256_set1_pd(-0.0), a); }
    static D gt(D a, D b) { return _mm256_cmp_pd(a, b, _CMP_GT_OQ); }
    static D ge(D a, D b) { return _mm256_cmp_pd(a, b, _CMP_GE_OQ); }
    static D eq(D a, D b) { return _mm256_cmp_pd(a, b, _CMP_EQ_OQ); }
    // m ? a : b, lane by lane (m all ones or all zeros).
    static D select(D m, D a, D b) { return _mm256_blendv_pd(b, a, m); }

    static F splat_f(float v) { return _mm_set1_ps(v); }
    static F load_f(const float* p) { return _mm_loadu_ps(p); }
    static void store_f(float* p, F v) { _mm_storeu_ps(p, v); }
    static F add_f(F a, F b) { return _mm_add_ps(a, b); }
    static F sub_f(F a, F b) { return _mm_sub_ps(a, b); }
    static D widen(F a) { return _mm256_cvtps_pd(a); }
    static F narrow(D a) { return _mm256_cvtpd_ps(a); }
    // The real and the imaginary parts of p[0] ... p[3].
    static void load_complex(const CSingle* p, F* re, F* im)
    {
        const float* f = reinterpret_cast<const float*>(p);  // contiguous float pairs
        const __m128 lo = _mm_loadu_ps(f);
        const __m128 hi = _mm_loadu_ps(f + 4);
        *re = _mm_shuffle_ps(lo, hi, _MM_SHUFFLE(2, 0, 2, 0));
        *im = _mm_shuffle_ps(lo, hi, _MM_SHUFFLE(3, 1, 3, 1));
    }
};

}  // namespace
}  // namespace quenlite

#endif
