// Elementary and special functions of the population engine, built from
// the correctly rounded operations (+, -, *, /, sqrt) alone, so that a
// population gives the same bits on every platform and build: the C
// library's exp, log, erfc and lgamma differ in their last bits between
// libraries (glibc, musl, the WebAssembly runtime's), and a population
// result passes through thousands of them.
//
// Accuracy: each function's bound is stated at its declaration, measured
// against high-precision references (tests/population/elementary_test).
// Arguments outside a function's domain give not-a-number; overflow gives
// +infinity, underflow 0 (gradually through the subnormals).
#ifndef QUENLITE_POPULATION_ELEMENTARY_H
#define QUENLITE_POPULATION_ELEMENTARY_H

namespace quenlite {
namespace population {

// e^x.
double exp_d(double x);
// e^x - 1, accurate near 0.
double expm1_d(double x);
// Natural logarithm (x > 0; 0 gives -infinity).
double log_d(double x);
// log(1 + x), accurate near 0.
double log1p_d(double x);
// x^y for x > 0 (exp_d(y log_d(x)) with the product carried in two parts).
double pow_d(double x, double y);
// cos and sin of x radians, |x| <= 1e6 (reduced by a three-part pi/2).
double cos_d(double x);
double sin_d(double x);
// cos(pi * d / 180) for an angle d in degrees in [0, 180], exact at 0, 90
// and 180 degrees and accurate in relative terms everywhere, near 90 too
// (the cosine of d below 45 degrees, the sine of 90 - d up to 135, minus
// the cosine of 180 - d beyond, each difference exact and the angle in
// radians carried in two parts).
double cos_degrees(double d);
// The complementary error function erfc(x), accurate in relative terms
// far into both tails (x up to about 27, where it underflows).
double erfc_d(double x);
// The error function erf(x), accurate in relative terms near 0.
double erf_d(double x);
// ln erfc(x), finite wherever erfc underflows (about -x^2 - ln(x sqrt(pi))
// for large x).
double log_erfc_d(double x);
// ln Gamma(x) for x > 0.
double lgamma_d(double x);
// lgamma(s + d) - lgamma(s) for s > 0 and s + d > 0, accurate when d is
// small against s (from the Stirling form of both, without forming either
// when s and s + d are at least 8).
double lgamma_difference(double s, double d);
// The regularized incomplete gamma functions P(s, x) and Q(s, x) = 1 - P
// for s > 0, x >= 0, each accurate in relative terms (Q far into the
// upper tail, P far into the lower one).
double gamma_p(double s, double x);
double gamma_q(double s, double x);

}  // namespace population
}  // namespace quenlite

#endif
