// Four double lanes, AVX2. See double_lanes_scalar.h for what each
// operation means. Only the unit compiled with -mavx2 includes this.
#ifndef QUENLITE_BATCH_DOUBLE_LANES_AVX2_H
#define QUENLITE_BATCH_DOUBLE_LANES_AVX2_H

#include <immintrin.h>

namespace quenlite {
namespace batch {
namespace {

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
};

}  // namespace
}  // namespace batch
}  // namespace quenlite

#endif
