// Four double lanes, AVX2. See double_lanes_scalar.h for what each
// operation means. Only the unit compiled with -mavx2 includes this.
#ifndef QUENLITE_BATCH_DOUBLE_LANES_AVX2_H
#define QUENLITE_BATCH_DOUBLE_LANES_AVX2_H

#include <immintrin.h>

namespace quenlite {
namespace batch {
namespace {

struct Avx2FloatLanes {
    static constexpr int width = 8;
    using F = __m256;
    static F load(const float* p) { return _mm256_loadu_ps(p); }
    static void store(float* p, F v) { _mm256_storeu_ps(p, v); }
    static F splat(float v) { return _mm256_set1_ps(v); }
    static F add(F a, F b) { return _mm256_add_ps(a, b); }
    static F sub(F a, F b) { return _mm256_sub_ps(a, b); }
    static F mul(F a, F b) { return _mm256_mul_ps(a, b); }
};

struct Avx2DoubleLanes {
    static constexpr int width = 4;
    using D = __m256d;
    using M = __m256d;
    static D load(const double* p) { return _mm256_loadu_pd(p); }
    static void store(double* p, D v) { _mm256_storeu_pd(p, v); }
    static D splat(double v) { return _mm256_set1_pd(v); }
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
};

}  // namespace
}  // namespace batch
}  // namespace quenlite

#endif
