// The amplitude functions at arbitrary cosines, in double precision.
#ifndef QUENLITE_BATCH_COSINE_SUMS_H
#define QUENLITE_BATCH_COSINE_SUMS_H

#include "series/angle_sums.h"

namespace quenlite {
namespace batch {

// One sphere's row of S1 and S2 at mu[0 ... nmu-1], each part rounded to
// float once.
struct CosineRow {
    float* s1_re;
    float* s1_im;
    float* s2_re;
    float* s2_im;
};

// terms[1 ... nstop] are the series' coefficients (a_n, b_n as floats); the
// cosines, pi_n, tau_n, f_n and the running sums are doubles.
void sum_at_cosines(const TermCoefficients* terms, long nstop, const double* mu, long nmu, const CosineRow& row);

// a_n and b_n in double, as the layered series forms them.
struct DoubleTerm {
    double ar, ai, br, bi;
};

// The same sums from double coefficients terms[1 ... nstop].
void sum_at_cosines(const DoubleTerm* terms, long nstop, const double* mu, long nmu, const CosineRow& row);

}  // namespace batch
}  // namespace quenlite

#endif
