// The elementary functions of the layered series' starting values, from
// additions, multiplications and divisions alone, so that they give the
// same bits on every platform (the C library's exp, expm1 and cbrt differ
// between glibc and Emscripten's, and the starting values reach every
// result). Sine and cosine are the library's correctly rounded ones
// (series/sine_cosine.h).
#ifndef QUENLITE_BATCH_LAYERED_ELEMENTARY_H
#define QUENLITE_BATCH_LAYERED_ELEMENTARY_H

namespace quenlite {
namespace batch {

// e^x within 1 ulp (measured against glibc's exp, itself within about 0.5
// ulp, over 2 * 10^6 random arguments in [-745, 710]): +inf above about
// 709.78, 0 below about -745.13, subnormal between; not-a-number for
// not-a-number.
double exponential(double x);

// e^x - 1 within 2 ulp, with its relative accuracy near 0 (the same
// measurement, over [-40, 40] and down to |x| = 2^-60): -1 below -38, +inf
// above about 709.78.
double exponential_minus_one(double x);

// The cube root of a positive normal double a within 8 ulp (the same
// measurement, over 10^-30 ... 10^10); the input of a heuristic (the
// chains' starting orders), not of a result.
double cube_root(double a);

}  // namespace batch
}  // namespace quenlite

#endif
