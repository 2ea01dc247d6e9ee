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

// e^x (below 0.51 ulp; as fast as glibc's exp).
double exp_d(double x);
// e^x - 1, accurate near 0 (below 0.78 ulp).
double expm1_d(double x);
// Natural logarithm (x > 0; 0 gives -infinity; below 0.51 ulp; as fast as
// glibc's log).
double log_d(double x);
// log(1 + x), accurate near 0 (below 0.65 ulp).
double log1p_d(double x);
// x^y for x > 0 (exp_d(y log_d(x)) with the product carried in two parts;
// below 0.74 ulp; 0^y and inf^y as IEEE pow gives them).
double pow_d(double x, double y);
// cos and sin of x radians, |x| <= 1e6 (reduced by a three-part pi/2;
// below 0.58 ulp away from the multiples of pi/2, absolute error below
// 2^-98 next to them).
double cos_d(double x);
double sin_d(double x);
// cos(pi * d / 180) for an angle d in degrees in [0, 180], exact at 0, 90
// and 180 degrees and accurate in relative terms everywhere, near 90 too
// (the cosine of d below 45 degrees, the sine of 90 - d up to 135, minus
// the cosine of 180 - d beyond, each difference exact and the angle in
// radians carried in two parts).
double cos_degrees(double d);
// The complementary error function erfc(x), accurate in relative terms
// far into both tails (x up to about 27, where it underflows; below 2.1
// ulps).
double erfc_d(double x);
// The error function erf(x), accurate in relative terms near 0 (below 0.7
// ulp).
double erf_d(double x);
// ln erfc(x), finite wherever erfc underflows (about -x^2 - ln(x sqrt(pi))
// for large x; below 1.7 ulps).
double log_erfc_d(double x);
// ln Gamma(x) for x > 0 (0 gives +infinity), accurate in relative terms
// near its zeros at 1 and 2 too (below 1.4 ulps).
double lgamma_d(double x);
// lgamma(s + d) - lgamma(s) for s > 0 and s + d > 0, accurate when d is
// small against s (from the Stirling form of both, without forming either
// when s and s + d are at least 8; below 4 ulps of the difference there).
double lgamma_difference(double s, double d);
// The regularized incomplete gamma functions P(s, x) and Q(s, x) = 1 - P
// for 0 < s <= 1e10, x >= 0 (not-a-number beyond), each accurate in
// relative terms (Q far into the upper tail, P far into the lower one):
// below 8 ulps plus 0.06 times the condition number x^s e^-x / (Gamma(s)
// F) (205 ulps at s = 1e7, x = s - 3000, where the series takes 30000
// terms). Near x = s they take about 9 sqrt(s) steps.
double gamma_p(double s, double x);
double gamma_q(double s, double x);

}  // namespace population
}  // namespace quenlite

#endif
