// Eight double lanes, AVX-512F, with mask registers; their floats in one
// eight-float register. See double_lanes_scalar.h for what each operation
// means. Only units compiled with -mavx512f include this.
#ifndef QUENLITE_DOUBLE_LANES_AVX512_H
#define QUENLITE_DOUBLE_LANES_AVX512_H

#include <immintrin.h>

#include <cstdint>

namespace quenlite {
namespace {

// Holds eight doubles in one 512-bit register and their eight floats in a 256-bit one, with narrow
// and widen as the passage between them. The two sides keep different kinds of mask: a double
// comparison gives one bit a lane, which both and select take, while a float comparison gives a
// register of all-ones or all-zeros lanes for both_f and select_f. M and MF therefore cannot stand
// in for each other.
struct Avx512DoubleLanes {
    static constexpr int width = 8;
    using D = __m512d;
    using M = __mmask8;
    static D load(const double* p) { return _mm512_loadu_pd(p); }
    static void store(double* p, D v) { _mm512_storeu_pd(p, v); }
    static D splat(double v) { return _mm512_set1_pd(v); }
    // first, first + 1, ... (small integers: exact).
    static D count_up(double first)
    {
        // _mm512_set_pd takes the highest lane first, so 0.0 lands in lane 0: count_up(5.0) stores
        // as 5, 6, ... 12.
        return _mm512_add_pd(_mm512_set1_pd(first), _mm512_set_pd(7.0, 6.0, 5.0, 4.0, 3.0, 2.0, 1.0, 0.0));
    }
    static D add(D a, D b) { return _mm512_add_pd(a, b); }
    static D sub(D a, D b) { return _mm512_sub_pd(a, b); }
    static D mul(D a, D b) { return _mm512_mul_pd(a, b); }
    static D div(D a, D b) { return _mm512_div_pd(a, b); }
    static D sqrt(D a) { return _mm512_sqrt_pd(a); }
    static D abs(D a)
    {
        // The bitwise operations on doubles need AVX-512DQ, so the mask is applied to the integer
        // view, which AVX-512F has. INT64_MAX clears bit 63 alone.
        return _mm512_castsi512_pd(_mm512_and_epi64(_mm512_castpd_si512(a), _mm512_set1_epi64(INT64_MAX)));
    }
    static D neg(D a)
    {
        // Flipping the sign bit turns +0 into -0, which subtracting from zero would not.
        return _mm512_castsi512_pd(_mm512_xor_epi64(_mm512_castpd_si512(a), _mm512_set1_epi64(INT64_MIN)));
    }
    static M lt(D a, D b) { return _mm512_cmp_pd_mask(a, b, _CMP_LT_OQ); }
    static M le(D a, D b) { return _mm512_cmp_pd_mask(a, b, _CMP_LE_OQ); }
    static M gt(D a, D b) { return _mm512_cmp_pd_mask(a, b, _CMP_GT_OQ); }
    static M ge(D a, D b) { return _mm512_cmp_pd_mask(a, b, _CMP_GE_OQ); }
    static M eq(D a, D b) { return _mm512_cmp_pd_mask(a, b, _CMP_EQ_OQ); }
    static M both(M a, M b) { return static_cast<M>(a & b); }
    // The blend takes its second operand where the bit is set, hence b before a: m = 0x01 gives
    // lane 0 of a and lanes 1 to 7 of b.
    static D select(M m, D a, D b) { return _mm512_mask_blend_pd(m, b, a); }
    static D round_to_float(D a) { return _mm512_cvtps_pd(_mm512_cvtpd_ps(a)); }
    static D div_shared(D u, D den, D /*rcp*/) { return _mm512_div_pd(u, den); }

    using F = __m256;
    using MF = __m256;
    static F load_f(const float* p) { return _mm256_loadu_ps(p); }
    static void store_f(float* p, F v) { _mm256_storeu_ps(p, v); }
    static F splat_f(float v) { return _mm256_set1_ps(v); }
    static F narrow(D a) { return _mm512_cvtpd_ps(a); }
    static D widen(F a) { return _mm512_cvtps_pd(a); }
    static F add_f(F a, F b) { return _mm256_add_ps(a, b); }
    static F sub_f(F a, F b) { return _mm256_sub_ps(a, b); }
    static F mul_f(F a, F b) { return _mm256_mul_ps(a, b); }
    static F abs_f(F a) { return _mm256_andnot_ps(_mm256_set1_ps(-0.0f), a); }
    static F neg_f(F a) { return _mm256_xor_ps(_mm256_set1_ps(-0.0f), a); }
    static MF lt_f(F a, F b) { return _mm256_cmp_ps(a, b, _CMP_LT_OQ); }
    static MF le_f(F a, F b) { return _mm256_cmp_ps(a, b, _CMP_LE_OQ); }
    static MF eq_f(F a, F b) { return _mm256_cmp_ps(a, b, _CMP_EQ_OQ); }
    static MF both_f(MF a, MF b) { return _mm256_and_ps(a, b); }
    // blendv looks at the top bit of each mask lane, which a comparison's all-ones or all-zeros
    // lanes settle.
    static F select_f(MF m, F a, F b) { return _mm256_blendv_ps(b, a, m); }
};

}  // namespace
}  // namespace quenlite

#endif
