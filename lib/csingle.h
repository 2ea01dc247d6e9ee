// Single-precision complex value type and its operations.
//
// Every operation evaluates its formula in double precision and rounds each
// part of the result to float exactly once, when the result is formed. The
// rounding points are part of the library's contract: the Mie series built
// on top of these functions reproduces its results to the bit only because
// these formulas, their branch rules and their rounding points are fixed.
#ifndef QUENLITE_CSINGLE_H
#define QUENLITE_CSINGLE_H

// Fast-math lets the compiler reassociate, contract and drop not-a-number
// handling, each of which changes the rounding points below; when linked it
// can also switch the whole host process to flush-to-zero.
#ifdef __FAST_MATH__
#error "quenlite must not be built with -ffast-math or its relatives"
#endif

namespace quenlite {

// Two IEEE 754 binary32 values, real part first. Arrays of CSingle are
// contiguous, so element k is floats 2k (real) and 2k+1 (imaginary).
struct CSingle {
    float re;
    float im;
};

static_assert(sizeof(CSingle) == 2 * sizeof(float), "CSingle must be two packed floats");

CSingle Complex(float re, float im);
CSingle Cadd(CSingle a, CSingle b);
CSingle Csub(CSingle a, CSingle b);
CSingle Cmul(CSingle a, CSingle b);
// a / b by the scaled quotient that never forms |b|^2.
CSingle Cdiv(CSingle a, CSingle b);
// |z| by the scaled form max * sqrt(1 + (min/max)^2), which stays finite
// wherever the result is representable.
float Cabs(CSingle z);
// Principal square root.
CSingle Csqrt(CSingle z);
CSingle Conjg(CSingle z);
CSingle RCmul(float x, CSingle a);

}  // namespace quenlite

#endif
