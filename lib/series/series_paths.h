// The code paths that sum an accepted request's series. Every path gives
// the same bits.
#ifndef QUENLITE_SERIES_PATHS_H
#define QUENLITE_SERIES_PATHS_H

#include "limits_and_paths.h"
#include "series/angle_sums.h"
#include "series/series_terms.h"

namespace quenlite {

// The logarithmic-derivative table D_1 ... D_top by downward recurrence from
// D_top = 0: as the recurrence reads (e/y formed twice a step), and with
// each quotient e/y formed once. Both give the same bits.
void log_derivatives_literal(CSingle y, long top, CSingle* d);

// y real and positive, with an imaginary part +0 (an index with no
// absorption gives this y).
inline bool real_positive(CSingle y) { return y.re > 0.0f && y.im == 0.0f && !std::signbit(y.im); }

// The recurrence for a real positive y, in float arithmetic on real parts.
// Every D_k is then real with imaginary part +0, and each complex operation
// of the step is the float operation on the real parts, signs of zeros
// included:
//  - e/y: the real-divisor branch of Cdiv with r = +0 gives (e/y, +0/y) =
//    (e/y, +0); e/y in double rounded to float is the float quotient, as
//    double carries more than 2*24 + 2 bits (e < 2^24 is an exact float);
//  - D_{k+1} + e/y has imaginary part +0 + +0 = +0, and the zero guard sees
//    |e/y| + |+0| = |e/y|;
//  - 1/s for a nonzero s + 0i (an infinite s included; no not-a-number can
//    arise, since e/y is finite and 1/s is finite or zero) takes the same
//    branch with r = +-0: its real part is (1 + r*0)/s = 1/s, again the
//    float quotient, and its imaginary part +0/s is a zero;
//  - e/y minus that has imaginary part +0 - (+-0) = +0.
template <class SideWork>
void log_derivatives_real(float y, long top, CSingle* d, SideWork&& side_work)
{
    d[top] = Complex(0.0f, 0.0f);
    float dk = 0.0f;
    for (long k = top - 1; k >= 1; --k) {
        const float ey = static_cast<float>(k + 1) / y;
        float sum = dk + ey;
        if (sum == 0.0f) {
            sum = recurrence_denominator(Complex(sum, 0.0f), Complex(ey, 0.0f)).re;
        }
        dk = ey - 1.0f / sum;
        d[k] = Complex(dk, 0.0f);
        side_work(k);
    }
}

// The fast form runs side_work(k) with every step k: the chain is a string
// of dependent divisions that leaves most of the pipeline idle, and
// independent work placed beside it (the angle grid's cosines, say) is
// done in its shadow. A real positive y takes the float form above.
template <class SideWork>
void log_derivatives_fast(CSingle y, long top, CSingle* d, SideWork&& side_work)
{
    if (real_positive(y)) {
        log_derivatives_real(y.re, top, d, side_work);
        return;
    }
    d[top] = Complex(0.0f, 0.0f);
    for (long k = top - 1; k >= 1; --k) {
        // e/y does not depend on the chain: formed once, it overlaps with
        // the previous step's division.
        const CSingle ey = order_over_y(k, y);
        d[k] = Csub(ey, Cdiv(as_complex(1.0f), recurrence_denominator(Cadd(d[k + 1], ey), ey)));
        side_work(k);
    }
}

// a_n, b_n and f_n for n = 1 ... nstop into terms[1 ... nstop], with the
// unnormalised sums of qsca and gsca. Returns whether every coefficient
// is small enough for the vector angle sums.
bool compute_coefficients(const SeriesRequest& req, const CSingle* d, TermCoefficients* terms, float* qsca,
                          float* gsca);

// Each returns false, having written nothing, when it cannot obtain its
// working storage.
bool series_literal(const SeriesRequest& req, const SeriesOutputs& out);
// path is CodePath::scalar, sse2 or avx2: the lane width of the angle sums.
bool series_fast(const SeriesRequest& req, const SeriesOutputs& out, CodePath path);

}  // namespace quenlite

#endif
