// The grid's cosines four angles at a time, AVX2: grid_cosines_fast with
// each lane performing the operations of one angle's scalar form (the same
// polynomial of the same argument by the same Horner steps, the same
// decision), so every float is grid_cosine's. An argument the decision
// cannot settle goes to grid_cosine through grid_cosine_by_library,
// compiled for the baseline instruction set. Everything else of this unit
// is in an anonymous namespace (the polynomials' instances included, their
// lane type being local), so that it defines no function another unit
// could end up calling.
#include "series/grid_cosine_fast.h"

#include <immintrin.h>

namespace quenlite {

namespace {

// Four doubles with the operations the polynomials use.
struct Quad {
    __m256d v;
};
inline Quad operator+(Quad a, Quad b) { return {_mm256_add_pd(a.v, b.v)}; }
inline Quad operator*(Quad a, Quad b) { return {_mm256_mul_pd(a.v, b.v)}; }
inline Quad operator+(Quad a, double b) { return {_mm256_add_pd(a.v, _mm256_set1_pd(b))}; }
inline Quad operator-(Quad a, double b) { return {_mm256_sub_pd(a.v, _mm256_set1_pd(b))}; }
inline Quad operator-(double a, Quad b) { return {_mm256_sub_pd(_mm256_set1_pd(a), b.v)}; }
inline Quad operator*(double a, Quad b) { return {_mm256_mul_pd(_mm256_set1_pd(a), b.v)}; }

// cos(t) of the four angles j ... j+3, rounded to float as
// grid_cosine_fast rounds them, into out[0 ... 3].
inline void quad_cosines(std::uint32_t j, float dtheta, float* out)
{
    const Quad t{_mm256_mul_pd(_mm256_add_pd(_mm256_set1_pd(j - 1.0), _mm256_set_pd(3.0, 2.0, 1.0, 0.0)),
                               _mm256_set1_pd(dtheta))};
    // Each lane takes the form its own argument takes; where the quad
    // straddles pi/4 both are formed and each lane keeps its own.
    const __m256d near_zero = _mm256_cmp_pd(t.v, _mm256_set1_pd(kPio4), _CMP_LE_OQ);
    const int which = _mm256_movemask_pd(near_zero);
    __m256d c;
    if (which == 0xF) {
        c = cosine_polynomial(t * t).v;
    } else if (which == 0) {
        c = sine_polynomial((kPio2Hi - t) + kPio2Lo).v;
    } else {
        c = _mm256_blendv_pd(sine_polynomial((kPio2Hi - t) + kPio2Lo).v, cosine_polynomial(t * t).v, near_zero);
    }
    const __m256d e = _mm256_mul_pd(_mm256_andnot_pd(_mm256_set1_pd(-0.0), c), _mm256_set1_pd(0x1p-47));
    const __m128 below = _mm256_cvtpd_ps(_mm256_sub_pd(c, e));
    const __m128 above = _mm256_cvtpd_ps(_mm256_add_pd(c, e));
    _mm_storeu_ps(out, below);
    const int decided = _mm_movemask_ps(_mm_cmpeq_ps(below, above));
    if (decided != 0xF) {
        for (int l = 0; l < 4; ++l) {
            if ((decided & (1 << l)) == 0) {
                out[l] = grid_cosine_by_library(j + static_cast<std::uint32_t>(l), dtheta);
            }
        }
    }
}

}  // namespace

void grid_cosines_avx2(std::uint32_t first, std::uint32_t last, float dtheta, float* mu)
{
    std::uint32_t j = first;
    for (; j + 3 <= last; j += 4) {
        quad_cosines(j, dtheta, mu + j);
    }
    if (j <= last) {
        float rest[4];
        quad_cosines(j, dtheta, rest);
        for (std::uint32_t l = 0; j + l <= last; ++l) {
            mu[j + l] = rest[l];
        }
    }
}

}  // namespace quenlite
