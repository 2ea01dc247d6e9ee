// Single-precision complex value type and its operations.
//
// Every operation evaluates its formula in double precision and rounds each
// part of the result to float exactly once, when the result is formed. The
// rounding points are part of the library's contract: the Mie series built
// on top of these functions reproduces its results to the bit only because
// these formulas, their branch rules and their rounding points are fixed.
//
// Products and quotients are written out instead of relying on
// std::complex, whose algorithms and not-a-number handling differ between
// compilers. The operations are defined here, inline, because the series
// calls them in its innermost chains; every unit that includes this header
// is compiled with floating-point contraction off, so each double
// expression rounds at every operation.
#ifndef QUENLITE_CSINGLE_H
#define QUENLITE_CSINGLE_H

#include <cfloat>
#include <cmath>

// Fast-math lets the compiler reassociate, contract and drop not-a-number
// handling, each of which changes the rounding points below; when linked it
// can also switch the whole host process to flush-to-zero.
#ifdef __FAST_MATH__
#error "quenlite must not be built with -ffast-math or its relatives"
#endif

static_assert(FLT_EVAL_METHOD == 0, "excess precision would change the rounding points");

namespace quenlite {

// Two IEEE 754 binary32 values, real part first. Arrays of CSingle are
// contiguous, so element k is floats 2k (real) and 2k+1 (imaginary).
struct CSingle {
    float re;
    float im;
};

static_assert(sizeof(CSingle) == 2 * sizeof(float), "CSingle must be two packed floats");

// A double result stored into a float: the one rounding of each result.
inline float to_float(double v) { return static_cast<float>(v); }

inline CSingle Complex(float re, float im) { return CSingle{re, im}; }

// A sum or difference of two floats formed in double and rounded to float
// is the float operation itself: double carries more than twice float's
// 24 bits plus two, so the double rounding is innocuous, and signed zeros,
// infinities and not-a-number come out the same. The float form is
// written because it is the shorter dependency chain.
inline CSingle Cadd(CSingle a, CSingle b) { return CSingle{a.re + b.re, a.im + b.im}; }

inline CSingle Csub(CSingle a, CSingle b) { return CSingle{a.re - b.re, a.im - b.im}; }

// Each product of two floats is exact in double; only the sum rounds in
// double before the final rounding to float.
inline CSingle Cmul(CSingle a, CSingle b)
{
    return CSingle{to_float(double{a.re} * b.re - double{a.im} * b.im),
                   to_float(double{a.im} * b.re + double{a.re} * b.im)};
}

// a / b by the scaled quotient: divide through by the larger part of b so
// that no intermediate grows like |b|^2. An unordered comparison (a part of
// b is not-a-number) takes the second branch; 0 + 0i takes the first and
// yields not-a-number parts.
inline CSingle Cdiv(CSingle a, CSingle b)
{
    if (std::fabs(b.re) >= std::fabs(b.im)) {
        double r;
        double den;
        if (b.im == 0.0f && b.re != 0.0f) {
            // A real divisor: r = b.im/b.re is a zero with the sign of the
            // quotient, and den = b.re + r*b.im is b.re exactly. Forming
            // them without the division shortens the chains through a
            // real-valued recurrence; the bits are those of the formulas.
            r = (std::signbit(b.im) != std::signbit(b.re)) ? -0.0 : 0.0;
            den = b.re;
        } else {
            r = double{b.im} / b.re;
            den = b.re + r * b.im;
        }
        return CSingle{to_float((a.re + r * a.im) / den), to_float((a.im - r * a.re) / den)};
    }
    const double r = double{b.re} / b.im;
    const double den = b.im + r * b.re;
    return CSingle{to_float((a.re * r + a.im) / den), to_float((a.im * r - a.re) / den)};
}

// |z| as max * sqrt(1 + (min/max)^2), rounded to float once. A part that
// is zero returns the other part's magnitude unchanged; a not-a-number part
// gives not-a-number on every path.
inline float Cabs(CSingle z)
{
    const double x = std::fabs(z.re);
    const double y = std::fabs(z.im);
    if (x == 0.0) {
        return to_float(y);
    }
    if (y == 0.0) {
        return to_float(x);
    }
    if (x > y) {
        const double t = y / x;
        return to_float(x * std::sqrt(1.0 + t * t));
    }
    const double t = x / y;
    return to_float(y * std::sqrt(1.0 + t * t));
}

// Principal square root; the root of either signed zero is +0 + 0i.
inline CSingle Csqrt(CSingle z)
{
    if (z.re == 0.0f && z.im == 0.0f) {
        return CSingle{0.0f, 0.0f};
    }
    const double x = std::fabs(z.re);
    const double y = std::fabs(z.im);
    float w;
    if (x >= y) {
        const double r = y / x;
        w = to_float(std::sqrt(x) * std::sqrt(0.5 * (1.0 + std::sqrt(1.0 + r * r))));
    } else {
        const double r = x / y;
        w = to_float(std::sqrt(y) * std::sqrt(0.5 * (r + std::sqrt(1.0 + r * r))));
    }
    if (z.re >= 0.0f) {
        return CSingle{w, to_float(z.im / (2.0 * w))};
    }
    // Left half-plane (or a not-a-number real part): the root's imaginary
    // part carries the sign of z.im, negative zero counting as positive.
    const float ci = (z.im >= 0.0f) ? w : -w;
    return CSingle{to_float(z.im / (2.0 * ci)), ci};
}

inline CSingle Conjg(CSingle z) { return CSingle{z.re, -z.im}; }

inline CSingle RCmul(float x, CSingle a)
{
    return CSingle{to_float(double{x} * a.re), to_float(double{x} * a.im)};
}

}  // namespace quenlite

#endif
