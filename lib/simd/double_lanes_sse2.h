// Two double lanes, SSE2 (the x86-64 baseline), their floats in the low
// half of a four-float register. See double_lanes_scalar.h for what each
// operation means.
#ifndef QUENLITE_DOUBLE_LANES_SSE2_H
#define QUENLITE_DOUBLE_LANES_SSE2_H

#include "csingle.h"

#include <emmintrin.h>

#include <cstring>

namespace quenlite {
namespace {

struct Sse2DoubleLanes {
    static constexpr int width = 2;
    using D = __m128d;
    using M = __m128d;
    static D load(const double* p) { return _mm_loadu_pd(p); }
    static void store(double* p, D v) { _mm_storeu_pd(p, v); }
    static D splat(double v) { return _mm_set1_pd(v); }
    // first, first + 1 (small integers: exact).
    static D count_up(double first) { return _mm_set_pd(first + 1.0, first); }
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
    static D select(M m, D a, D b) { return _mm_or_pd(_mm_and_pd(m, a), _mm_andnot_pd(m, b)); }
    static D round_to_float(D a) { return _mm_cvtps_pd(_mm_cvtpd_ps(a)); }
    static D div_shared(D u, D den, D /*rcp*/) { return _mm_div_pd(u, den); }

    // The two floats in the low half of a register; the upper half holds
    // zeros (or what the float operations make of them) and is never
    // stored or widened. They move as the 8 bytes of one double, through
    // memcpy: float arrays guarantee only the floats' alignment.
    using F = __m128;
    using MF = __m128;
    static F load_f(const float* p)
    {
        double two;
        std::memcpy(&two, p, sizeof two);
        return _mm_castpd_ps(_mm_set_sd(two));
    }
    static void store_f(float* p, F v)
    {
        const double two = _mm_cvtsd_f64(_mm_castps_pd(v));
        std::memcpy(p, &two, sizeof two);
    }
    static F splat_f(float v) { return _mm_set1_ps(v); }
    static F narrow(D a) { return _mm_cvtpd_ps(a); }
    static D widen(F a) { return _mm_cvtps_pd(a); }
    static F add_f(F a, F b) { return _mm_add_ps(a, b); }
    static F sub_f(F a, F b) { return _mm_sub_ps(a, b); }
    static F mul_f(F a, F b) { return _mm_mul_ps(a, b); }
    static F abs_f(F a) { return _mm_andnot_ps(_mm_set1_ps(-0.0f), a); }
    static F neg_f(F a) { return _mm_xor_ps(_mm_set1_ps(-0.0f), a); }
    static MF lt_f(F a, F b) { return _mm_cmplt_ps(a, b); }
    static MF le_f(F a, F b) { return _mm_cmple_ps(a, b); }
    static MF eq_f(F a, F b) { return _mm_cmpeq_ps(a, b); }
    static MF both_f(MF a, MF b) { return _mm_and_ps(a, b); }
    static F select_f(MF m, F a, F b) { return _mm_or_ps(_mm_and_ps(m, a), _mm_andnot_ps(m, b)); }

    // The real and the imaginary parts of p[0] and p[1].
    static void load_complex(const CSingle* p, F* re, F* im)
    {
        const __m128 v = _mm_loadu_ps(reinterpret_cast<const float*>(p));  // contiguous float pairs
        *re = _mm_shuffle_ps(v, v, _MM_SHUFFLE(2, 0, 2, 0));
        *im = _mm_shuffle_ps(v, v, _MM_SHUFFLE(3, 1, 3, 1));
    }
};

}  // namespace
}  // namespace quenlite

#endif
