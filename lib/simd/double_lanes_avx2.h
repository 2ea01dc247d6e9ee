// Four double lanes, AVX2, their floats in one four-float register. See
// double_lanes_scalar.h for what each operation means. Only units compiled
// with -mavx2 include this. div_shared alone uses fused multiply-adds; a
// unit built without -mfma must not call it.
#ifndef QUENLITE_DOUBLE_LANES_AVX2_H
#define QUENLITE_DOUBLE_LANES_AVX2_H

#include "csingle.h"

#include <immintrin.h>

namespace quenlite {
namespace {

struct Avx2DoubleLanes {
    static constexpr int width = 4;
    using D = __m256d;
    using M = __m256d;
    static D load(const double* p) { return _mm256_loadu_pd(p); }
    static void store(double* p, D v) { _mm256_storeu_pd(p, v); }
    static D splat(double v) { return _mm256_set1_pd(v); }
    // first, first + 1, ... (small integers: exact).
    static D count_up(double first) { return _mm256_set_pd(first + 3.0, first + 2.0, first + 1.0, first); }
    static D add(D a, D b) { return _mm256_add_pd(a, b); }
    static D sub(D a, D b) { return _mm256_sub_pd(a, b); }
    static D mul(D a, D b) { return _mm256_mul_pd(a, b); }
    static D div(D a, D b) { return _mm256_div_pd(a, b); }
    static D sqrt(D a) { return _mm256_sqrt_pd(a); }
    static D abs(D a) { return _mm256_andnot_pd(_mm256_set1_pd(-0.0), a); }
    static D neg(D a) { return _mm256_xor_pd(_mm256_set1_pd(-0.0), a); }
    static M lt(D a, D b) { return _mm256_cmp_pd(a, b, _CMP_LT_OQ); }
    static M le(D a, D b) { return _mm256_cmp_pd(a, b, _CMP_LE_OQ); }
    static M gt(D a, D b) { return _mm256_cmp_pd(a, b, _CMP_GT_OQ); }
    static M ge(D a, D b) { return _mm256_cmp_pd(a, b, _CMP_GE_OQ); }
    static M eq(D a, D b) { return _mm256_cmp_pd(a, b, _CMP_EQ_OQ); }
    static M both(M a, M b) { return _mm256_and_pd(a, b); }
    static D select(M m, D a, D b) { return _mm256_blendv_pd(b, a, m); }
    static D round_to_float(D a) { return _mm256_cvtps_pd(_mm256_cvtpd_ps(a)); }
    // u/den rounded to nearest, from rcp = RN(1/den), without a division:
    // a divisor shared by many quotients (e/y along a chain) then costs one
    // division in all, and the divider is what the chains wait on.
    //   z0 = RN(u rcp) is within 1.5 ulp of u/den (rcp carries at most half
    //        an ulp of relative error);
    //   z1 = RN(z0 + RN(u - den z0) rcp) is within half an ulp plus about
    //        2^-50 ulp of u/den, so faithful;
    //   for a faithful z1, u - den z1 is representable and the fused
    //        multiply-add forms it exactly, and RN(z1 + (u - den z1) rcp)
    //        is RN(u/den) (Markstein's theorem on the correction of a
    //        faithful quotient with a correctly rounded reciprocal).
    // The caller keeps every operand and residual inside the normal range
    // and u not a negative zero: u = +0 gives z = +0 rcp, the division's
    // zero, through both corrections (+0 - (+-0 * den) = +0 when
    // sign(z) = sign(den)), while u = -0 would come out +0.
    static D div_shared(D u, D den, D rcp)
    {
        D z = _mm256_mul_pd(u, rcp);
        z = _mm256_fmadd_pd(_mm256_fnmadd_pd(z, den, u), rcp, z);
        return _mm256_fmadd_pd(_mm256_fnmadd_pd(z, den, u), rcp, z);
    }

    using F = __m128;
    using MF = __m128;
    static F load_f(const float* p) { return _mm_loadu_ps(p); }
    static void store_f(float* p, F v) { _mm_storeu_ps(p, v); }
    static F splat_f(float v) { return _mm_set1_ps(v); }
    static F narrow(D a) { return _mm256_cvtpd_ps(a); }
    static D widen(F a) { return _mm256_cvtps_pd(a); }
    static F add_f(F a, F b) { return _mm_add_ps(a, b); }
    static F sub_f(F a, F b) { return _mm_sub_ps(a, b); }
    static F mul_f(F a, F b) { return _mm_mul_ps(a, b); }
    static F abs_f(F a) { return _mm_andnot_ps(_mm_set1_ps(-0.0f), a); }
    static F neg_f(F a) { return _mm_xor_ps(_mm_set1_ps(-0.0f), a); }
    static MF lt_f(F a, F b) { return _mm_cmp_ps(a, b, _CMP_LT_OQ); }
    static MF le_f(F a, F b) { return _mm_cmp_ps(a, b, _CMP_LE_OQ); }
    static MF eq_f(F a, F b) { return _mm_cmp_ps(a, b, _CMP_EQ_OQ); }
    static MF both_f(MF a, MF b) { return _mm_and_ps(a, b); }
    static F select_f(MF m, F a, F b) { return _mm_blendv_ps(b, a, m); }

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
