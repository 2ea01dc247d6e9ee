// The amplitude functions of one sphere at pairs of opposite cosines, in
// double precision, from its series coefficients.
#ifndef QUENLITE_POPULATION_AMPLITUDE_SUMS_H
#define QUENLITE_POPULATION_AMPLITUDE_SUMS_H

#include "limits_and_paths.h"

namespace quenlite {
namespace population {

// The recurrence factors of pi_n, (2n+1)/n and (n+1)/n, for every order the
// term limit allows, folded at compile time with the run-time rounding.
struct AngularStepTable {
    double up[NMXX + 2];
    double down[NMXX + 2];
    constexpr AngularStepTable() : up{}, down{}
    {
        for (long n = 1; n <= NMXX + 1; ++n) {
            up[n] = double(2 * n + 1) / double(n);
            down[n] = double(n + 1) / double(n);
        }
    }
};

inline constexpr AngularStepTable kAngularSteps{};

// The planes of the result, each count doubles: S1 and S2 at +mu and at
// -mu, real and imaginary parts.
enum AmplitudePlane {
    kS1PlusRe, kS1PlusIm, kS2PlusRe, kS2PlusIm,
    kS1MinusRe, kS1MinusIm, kS2MinusRe, kS2MinusIm,
    kAmplitudePlanes
};

// One sphere's weighted coefficients, n = 1 ... terms: fa = f_n a_n and
// fb = f_n b_n with f_n = (2n+1)/(n(n+1)), split into parts.
struct WeightedTerms {
    const double* fa_re;
    const double* fa_im;
    const double* fb_re;
    const double* fb_im;
    long terms;
};

// S1 = sum f_n (a_n pi_n + b_n tau_n) and S2 = sum f_n (a_n tau_n + b_n pi_n)
// at mu[0 ... count-1] and at their negatives, into out (kAmplitudePlanes
// planes of count doubles, plane p at out + p*count).
//
// pi_n has the parity of n-1 in mu and tau_n that of n, so each sum splits
// into a part even in mu and a part odd in mu, and one pass over the orders
// gives both S(mu) = even + odd and S(-mu) = even - odd. The angular
// functions run upward in n,
//   tau_n = n mu pi_n - (n+1) pi_{n-1},
//   pi_{n+1} = ((2n+1)/n) mu pi_n - ((n+1)/n) pi_{n-1},
// from pi_0 = 0, pi_1 = 1, stable upward for |mu| <= 1. Every lane of the
// loop over cosines performs the same operations in the same order, so
// the result does not depend on how the compiler vectorises it (the unit
// is also built for AVX2 and chosen at run time; both give the same bits).
void amplitudes_at_opposite_cosines(const WeightedTerms& terms, const double* mu, long count, double* out);

// The same, compiled for AVX2; callable only where the CPU has it.
void amplitudes_at_opposite_cosines_avx2(const WeightedTerms& terms, const double* mu, long count, double* out);

}  // namespace population
}  // namespace quenlite

#endif
