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

// The fast form runs side_work(k) with every step k: the chain is a string
// of dependent divisions that leaves most of the pipeline idle, and
// independent work placed beside it (the angle grid's cosines, say) is
// done in its shadow.
template <class SideWork>
void log_derivatives_fast(CSingle y, long top, CSingle* d, SideWork&& side_work)
{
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
