// The amplitude sums over angles, the innermost work of the series: for
// every term n and every direct angle, S1 and S2 at that angle and at its
// supplement gain f_n (a_n pi_n + b_n tau_n) and f_n (a_n tau_n + b_n pi_n),
// the supplementary angle through pi_n(-mu) = (-1)^(n-1) pi_n(mu) and
// tau_n(-mu) = (-1)^n tau_n(mu).
#ifndef QUENLITE_ANGLE_SUMS_H
#define QUENLITE_ANGLE_SUMS_H

#include "csingle.h"

#include <cmath>
#include <cstdint>

namespace quenlite {

// What term n brings to the angle sums: a_n, b_n and f_n rounded to float,
// as they enter the amplitude sums, and the order's constants of the
// angular recurrences in double, stored so that the kernels broadcast them
// straight from memory.
struct TermCoefficients {
    float ar, ai, br, bi, fn;
    double n;             // n
    double n_plus_1;      // n + 1
    double two_n_plus_1;  // 2n + 1
    double inv_n;         // 1/n rounded to double
};

inline TermCoefficients term_coefficients(long n, CSingle an, CSingle bn, float fn, double inv_n)
{
    const double en = static_cast<double>(n);
    return TermCoefficients{an.re, an.im, bn.re, bn.im, fn, en, en + 1.0, 2.0 * en + 1.0, inv_n};
}

// Largest magnitude of a coefficient part for which the angle sums may use
// plain float products and sums (see angle_kernel.h): with |pi_n|, |tau_n|
// below 1.4e10 for every order up to the term limit, no product, sum or
// running total can then reach infinity in either form.
constexpr float kLaneSafeCoefficient = 1e20f;

// Whether the vector angle sums may take term t; not-a-number fails.
inline bool vector_sums_may_take(const TermCoefficients& t)
{
    auto small = [](float v) { return std::fabs(v) <= kLaneSafeCoefficient; };
    return small(t.ar) && small(t.ai) && small(t.br) && small(t.bi);
}

struct AngleSums {
    const TermCoefficients* terms;  // indexed 1 ... nstop
    long nstop;
    const float* mu;  // cos(theta_j) of the direct angles, indexed 1 ... nang
    std::uint32_t nang;
    CSingle* s1;  // grid indices 1 ... 2*nang-1, written, not accumulated
    CSingle* s2;
};

void sum_angles_scalar(const AngleSums& task);
void sum_angles_sse2(const AngleSums& task);
void sum_angles_avx2(const AngleSums& task);
void sum_angles_avx512(const AngleSums& task);

}  // namespace quenlite

#endif
