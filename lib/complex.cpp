// Single-precision complex arithmetic, evaluated in double and rounded once
// per result part.
//
// Products and quotients are written out instead of relying on
// std::complex, whose algorithms and not-a-number handling differ between
// compilers. Contraction into fused multiply-adds is off for this unit (see
// the build), so every double expression below rounds at each operation.
#include "csingle.h"

#include <cfloat>
#include <cmath>

static_assert(FLT_EVAL_METHOD == 0, "excess precision would change the rounding points");

namespace quenlite {

namespace {

float to_float(double v) { return static_cast<float>(v); }

}  // namespace

CSingle Complex(float re, float im) { return CSingle{re, im}; }

CSingle Cadd(CSingle a, CSingle b)
{
    return CSingle{to_float(double{a.re} + b.re), to_float(double{a.im} + b.im)};
}

CSingle Csub(CSingle a, CSingle b)
{
    return CSingle{to_float(double{a.re} - b.re), to_float(double{a.im} - b.im)};
}

CSingle Cmul(CSingle a, CSingle b)
{
    // Each product of two floats is exact in double; only the sum rounds
    // in double before the final rounding to float.
    return CSingle{to_float(double{a.re} * b.re - double{a.im} * b.im),
                   to_float(double{a.im} * b.re + double{a.re} * b.im)};
}

CSingle Cdiv(CSingle a, CSingle b)
{
    // Scaled quotient: divide through by the larger part of b so that no
    // intermediate grows like |b|^2. An unordered comparison (a part of b is
    // not-a-number) takes the second branch; 0 + 0i takes the first and
    // yields not-a-number parts.
    if (std::fabs(b.re) >= std::fabs(b.im)) {
        const double r = double{b.im} / b.re;
        const double den = b.re + r * b.im;
        return CSingle{to_float((a.re + r * a.im) / den), to_float((a.im - r * a.re) / den)};
    }
    const double r = double{b.re} / b.im;
    const double den = b.im + r * b.re;
    return CSingle{to_float((a.re * r + a.im) / den), to_float((a.im * r - a.re) / den)};
}

float Cabs(CSingle z)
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

CSingle Csqrt(CSingle z)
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

CSingle Conjg(CSingle z) { return CSingle{z.re, -z.im}; }

CSingle RCmul(float x, CSingle a)
{
    return CSingle{to_float(double{x} * a.re), to_float(double{x} * a.im)};
}

}  // namespace quenlite
