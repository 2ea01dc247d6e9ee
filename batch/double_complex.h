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

// The ranges in which a quotient is formed plainly, as conj(b)/|b|^2 with
// one division: |b|^2 between 2^-1000 and 2^1000 for 1/b, so that its
// parts are within 2^500 of 1 and the larger part's square is normal (a
// smaller part's square may underflow; it then adds nothing |b|^2 would
// keep); and for a/b also |b|^2 between 2^-500 and 2^500 and both parts of
// a at most 2^250, so that a conj(b) and the quotient stay finite. A zero
// or not-a-number |b|^2 is outside. The layered series' lanes test the
// same ranges and hand a sphere that leaves them to these functions.
constexpr double kInverseLow = 0x1p-1000;
constexpr double kInverseHigh = 0x1p1000;
constexpr double kQuotientLow = 0x1p-500;
constexpr double kQuotientHigh = 0x1p500;
constexpr double kNumeratorHigh = 0x1p250;

inline bool plain_inverse(double norm) { return norm >= kInverseLow && norm <= kInverseHigh; }

inline bool plain_quotient(DComplex a, double norm)
{
    return norm >= kQuotientLow && norm <= kQuotientHigh && std::fabs(a.re) <= kNumeratorHigh &&
           std::fabs(a.im) <= kNumeratorHigh;
}

// a / b by dividing through by the larger part of b: every intermediate
// stays near |a|/|b| instead of |b|^2, so quotients of values near the ends
// of the double range neither overflow nor lose their digits to underflow.
// 0 + 0i gives not-a-number parts.
inline DComplex scaled_quotient(DComplex a, DComplex b)
{
    if (std::fabs(b.re) >= std::fabs(b.im)) {
        const double r = b.im / b.re;
        const double den = b.re + r * b.im;
        return DComplex{(a.re + r * a.im) / den, (a.im - r * a.re) / den};
    }
    const double r = b.re / b.im;
    const double den = b.im + r * b.re;
    return DComplex{(a.re * r + a.im) / den, (a.im * r - a.re) / den};
}

// a / b: a conj(b) (1/|b|^2) in the plain range, else the scaled quotient.
inline DComplex ddiv(DComplex a, DComplex b)
{
    const double norm = b.re * b.re + b.im * b.im;
    if (plain_quotient(a, norm)) {
        const double s = 1.0 / norm;
        return DComplex{(a.re * b.re + a.im * b.im) * s, (a.im * b.re - a.re * b.im) * s};
    }
    return scaled_quotient(a, b);
}

// 1 / b: conj(b) (1/|b|^2) in the plain range, else the scaled quotient.
// The recurrences are chains of these, so the one division shortens every
// step.
inline DComplex dinv(DComplex b)
{
    const double norm = b.re * b.re + b.im * b.im;
    if (plain_inverse(norm)) {
        const double s = 1.0 / norm;
        return DComplex{b.re * s, -b.im * s};
    }
    return scaled_quotient(DComplex{1.0, 0.0}, b);
}

// i / b = i conj(b) / |b|^2, as dinv.
inline DComplex i_over(DComplex b)
{
    const double norm = b.re * b.re + b.im * b.im;
    if (plain_inverse(norm)) {
        const double s = 1.0 / norm;
        return DComplex{b.im * s, b.re * s};
    }
    return scaled_quotient(DComplex{0.0, 1.0}, b);
}

// |z|^2, without the square root.
inline double dnorm(DComplex z) { return z.re * z.re + z.im * z.im; }

// |z| without overflow or underflow of the squares: sqrt(re^2 + im^2),
// scaled by a power of two (exactly) when the larger part lies outside
// 2^-500 ... 2^500. Square root, products and sums are correctly rounded
// everywhere, where the C library's hypot differs between platforms.
inline double dabs(DComplex z)
{
    const double big = std::fabs(z.re) > std::fabs(z.im) ? std::fabs(z.re) : std::fabs(z.im);
    if (big >= 0x1p-500 && big <= 0x1p500) {
        return std::sqrt(z.re * z.re + z.im * z.im);
    }
    const double scale = big > 1.0 ? 0x1p-600 : 0x1p600;
    const double re = z.re * scale;
    const double im = z.im * scale;
    if (!(big <= 0x1p1023) || big == 0.0) {
        return big;  // infinite, not-a-number (through the failed comparison) or zero
    }
    return std::sqrt(re * re + im * im) / scale;
}

inline bool dfinite(DComplex z) { return std::isfinite(z.re) && std::isfinite(z.im); }

}  // namespace batch
}  // namespace quenlite

#endif
