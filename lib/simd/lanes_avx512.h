// Sixteen float lanes and two octets of double lanes, AVX-512F. Only the
// unit compiled with -mavx512f includes this, and it runs only where the
// CPU has it. As with AVX2, fma appears only in the exact division.
#ifndef QUENLITE_LANES_AVX512_H
#define QUENLITE_LANES_AVX512_H

#include "simd/order_division.h"

#include <immintrin.h>

#include <cstdint>

namespace quenlite {
namespace {

struct Avx512Octet {
    static __m512d mul(__m512d a, __m512d b) { return _mm512_mul_pd(a, b); }
    static __m512d fma(__m512d a, __m512d b, __m512d c) { return _mm512_fmadd_pd(a, b, c); }
    static __m512d fnma(__m512d a, __m512d b, __m512d c) { return _mm512_fnmadd_pd(a, b, c); }
    // m | (s & sign bit) in one ternary-logic operation (truth table 0xF8).
    static __m512d with_sign_of(__m512d m, __m512d s)
    {
        return _mm512_castsi512_pd(_mm512_ternarylogic_epi64(_mm512_castpd_si512(m), _mm512_castpd_si512(s),
                                                             _mm512_set1_epi64(INT64_MIN), 0xF8));
    }
};

struct Avx512Lanes {
    static constexpr int width = 16;
    using F = __m512;
    struct D {
        __m512d lo, hi;
    };
    static F load(const float* p) { return _mm512_loadu_ps(p); }
    static void store(float* p, F v) { _mm512_storeu_ps(p, v); }
    static F splat(float v) { return _mm512_set1_ps(v); }
    static D splat(double v) { return D{_mm512_set1_pd(v), _mm512_set1_pd(v)}; }
    static F add(F a, F b) { return _mm512_add_ps(a, b); }
    static F sub(F a, F b) { return _mm512_sub_ps(a, b); }
    static F mul(F a, F b) { return _mm512_mul_ps(a, b); }
    static D sub(D a, D b) { return D{_mm512_sub_pd(a.lo, b.lo), _mm512_sub_pd(a.hi, b.hi)}; }
    static D mul(D a, D b) { return D{_mm512_mul_pd(a.lo, b.lo), _mm512_mul_pd(a.hi, b.hi)}; }
    static D div_by_order(D u, D n, D inv_n)
    {
        return D{quotient_by_order<Avx512Octet>(u.lo, n.lo, inv_n.lo),
                 quotient_by_order<Avx512Octet>(u.hi, n.hi, inv_n.hi)};
    }
    static D widen(F a)
    {
        const __m256 lo = _mm512_castps512_ps256(a);
        const __m256 hi = _mm256_castpd_ps(_mm512_extractf64x4_pd(_mm512_castps_pd(a), 1));
        return D{_mm512_cvtps_pd(lo), _mm512_cvtps_pd(hi)};
    }
    static F narrow(D a)
    {
        const __m512d lo = _mm512_castpd256_pd512(_mm256_castps_pd(_mm512_cvtpd_ps(a.lo)));
        return _mm512_castpd_ps(_mm512_insertf64x4(lo, _mm256_castps_pd(_mm512_cvtpd_ps(a.hi)), 1));
    }
};

}  // namespace
}  // namespace quenlite

#endif
