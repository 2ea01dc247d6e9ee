// Double-precision complex values and the operations the layered series is
// written in. Products and quotients are written out, as in the core's
// single-precision unit, so that every compiler forms them with the same
// operations in the same order (std::complex leaves both open); units that
// include this header are compiled with floating-point contraction off.
#ifndef QUENLITE_BATCH_DOUBLE_COMPLEX_H
#define QUENLITE_BATCH_DOUBLE_COMPLEX_H

#include <cmath>

namespace quenlite {
namespace batch {

struct DComplex {
    double re;
    double im;
};

inline DComplex dadd(DComplex a, DComplex b) { return DComplex{a.re + b.re, a.im + b.im}; }

inline DComplex dsub(DComplex a, DComplex b) { return DComplex{a.re - b.re, a.im - b.im}; }

inline DComplex dmul(DComplex a, DComplex b)
{
    return DComplex{a.re * b.re - a.im * b.im, a.im * b.re + a.re * b.im};
}

// A real times a complex value.
inline DComplex dscale(double s, DComplex a) { return DComplex{s * a.re, s * a.im}; }

// Whether |b|^2 and a times conj(b) stay well inside the double range:
// both parts of a and the larger part of b between 2^-250 and 2^250 (a
// zero part of a counts as inside).
inline bool plainly_sized(DComplex a, DComplex b)
{
    const double big = std::fabs(b.re) > std::fabs(b.im) ? std::fabs(b.re) : std::fabs(b.im);
    const double top = std::fabs(a.re) > std::fabs(a.im) ? std::fabs(a.re) : std::fabs(a.im);
    return big >= 0x1p-250 && big <= 0x1p250 && top <= 0x1p250;
}

// a / b. For plainly sized operands a conj(b) / |b|^2 with one division;
// otherwise (and for not-a-number) the scaled quotient: dividing through by
// the larger part of b keeps every intermediate near |a|/|b| instead of
// |b|^2, so quotients of values near the ends of the double range neither
// overflow nor lose their digits to underflow. 0 + 0i gives not-a-number
// parts.
inline DComplex ddiv(DComplex a, DComplex b)
{
    if (plainly_sized(a, b)) {
        const double s = 1.0 / (b.re * b.re + b.im * b.im);
        return DComplex{(a.re * b.re + a.im * b.im) * s, (a.im * b.re - a.re * b.im) * s};
    }
    if (std::fabs(b.re) >= std::fabs(b.im)) {
        const double r = b.im / b.re;
        const double den = b.re + r * b.im;
        return DComplex{(a.re + r * a.im) / den, (a.im - r * a.re) / den};
    }
    const double r = b.re / b.im;
    const double den = b.im + r * b.re;
    return DComplex{(a.re * r + a.im) / den, (a.im * r - a.re) / den};
}

// 1 / b. Where |b| lies well inside the double range (2^-500 ... 2^500),
// conj(b)/|b|^2 with one division, whose squares can neither overflow nor
// lose digits to underflow; elsewhere (and for not-a-number) the scaled
// quotient with a = 1. The recurrences are chains of these, so the one
// division shortens every step.
inline DComplex dinv(DComplex b)
{
    const double big = std::fabs(b.re) > std::fabs(b.im) ? std::fabs(b.re) : std::fabs(b.im);
    if (big >= 0x1p-500 && big <= 0x1p500) {
        const double s = 1.0 / (b.re * b.re + b.im * b.im);
        return DComplex{b.re * s, -b.im * s};
    }
    if (std::fabs(b.re) >= std::fabs(b.im)) {
        const double r = b.im / b.re;
        const double den = b.re + r * b.im;
        return DComplex{1.0 / den, -r / den};
    }
    const double r = b.re / b.im;
    const double den = b.im + r * b.re;
    return DComplex{r / den, -1.0 / den};
}

// |z|^2, without the square root.
inline double dnorm(DComplex z) { return z.re * z.re + z.im * z.im; }

// |z| without overflow or underflow of the squares.
inline double dabs(DComplex z) { return std::hypot(z.re, z.im); }

inline bool dfinite(DComplex z) { return std::isfinite(z.re) && std::isfinite(z.im); }

}  // namespace batch
}  // namespace quenlite

#endif
