// Two double lanes, SSE2 (the x86-64 baseline). See double_lanes_scalar.h
// for what each operation means.
#ifndef QUENLITE_BATCH_DOUBLE_LANES_SSE2_H
#define QUENLITE_BATCH_DOUBLE_LANES_SSE2_H

#include <emmintrin.h>

namespace quenlite {
namespace batch {
namespace {

// Stateless static wrappers let a kernel written against a lane type run on two doubles per
// register. Comparisons return lanes of all ones or all zeros, which both and select then combine
// as plain bits.
struct Sse2DoubleLanes {
    static constexpr int width = 2;
    using D = __m128d;
    using M = __m128d;
    static D load(const double* p) { return _mm_loadu_pd(p); }
    static void store(double* p, D v) { _mm_storeu_pd(p, v); }
    static D splat(double v) { return _mm_set1_pd(v); }
    static D add(D a, D b) { return _mm_add_pd(a, b); }
    static D sub(D a, D b) { return _mm_sub_pd(a, b); }
    static D mul(D a, D b) { return _mm_mul_pd(a, b); }
    static D div(D a, D b) { return _mm_div_pd(a, b); }
    static D sqrt(D a) { return _mm_sqrt_pd(a); }
    static D abs(D a) { return _mm_andnot_pd(_mm_set1_pd(-0.0), a); }
    static D neg(D a) { return _mm_xor_pd(_mm_set1_pd(-0.0), a); }
    static M lt(D a, D b) { return _mm_cmplt_pd(a, b); }
    static M le(D a, D b) { return _mm_cmple_pd(a, b); }
    static M gt(D a, D b) { return _mm_cmpgt_pd(a, b); }
    static M ge(D a, D b) { return _mm_cmpge_pd(a, b); }
    static M eq(D a, D b) { return _mm_cmpeq_pd(a, b); }
    static M both(M a, M b) { return _mm_and_pd(a, b); }
    // SSE2 has no blend instruction, so bits of a are kept where m is set and bits of b elsewhere;
    // a mask lane of mixed bits would splice the two values.
    static D select(M m, D a, D b) { return _mm_or_pd(_mm_and_pd(m, a), _mm_andnot_pd(m, b)); }
    // The narrowing rounds in the current rounding mode; widening back is exact.
    static D round_to_float(D a) { return _mm_cvtps_pd(_mm_cvtpd_ps(a)); }
};

}  // namespace
}  // namespace batch
}  // namespace quenlite

#endif
