// The complex operations of csingle.h on double lanes (double_lanes_*.h),
// one complex value a lane, and the coefficient a_n or b_n built from them:
// the one set that every laned kernel computes with, the single-sphere
// coefficient lanes (coefficient_lanes.h) and the batch library's sphere
// lanes alike. Everything is in an anonymous namespace, for the reason
// double_lanes_scalar.h gives.
//
// Why every lane gives the bits of the scalar operations:
//  - a float is carried in a double lane exactly; every double expression
//    of the scalar code is evaluated in the same order with the same
//    correctly rounded operations, and every store to a float is one
//    rounding to float (narrow);
//  - Cadd and Csub are float operations in the scalar code and here: a sum
//    or difference of two floats rounded once from double is the float sum
//    or difference (double carries more than 2*24 + 2 bits, so the double
//    rounding is innocuous), so the float lanes add and subtract;
//  - both branches of Cdiv and of Cabs are formed in every lane and the
//    lane's own selected, with the scalar code's comparisons on the same
//    values (widening to double keeps every comparison; not-a-number takes
//    the same branch);
//  - Cdiv's real-divisor shortcut is the general formula's value (r =
//    b.im/b.re is a zero with the sign of the quotient and den = b.re +
//    r*b.im is b.re exactly), so the lanes form the general formula. Its
//    second branch's numerators a.re*r + a.im and a.im*r - a.re are formed
//    as a.im + r*a.re and r*a.im - a.re: products and sums of two operands
//    do not depend on their order;
//  - the scalar code's products by the zero imaginary part of a real
//    factor (q.im * 0, q.re * 0) are formed too, so infinities and signed
//    zeros come out the same;
//  - no lane reads another's values.
#ifndef QUENLITE_COMPLEX_LANES_H
#define QUENLITE_COMPLEX_LANES_H

namespace quenlite {
namespace {

// A CSingle in every lane, its parts carried in double.
template <class L>
struct LaneComplex {
    typename L::D re, im;
};

// A CSingle in every lane, its parts as floats: what Cadd and Csub take and
// give, and what a complex result is stored as.
template <class L>
struct FloatComplex {
    typename L::F re, im;
};

template <class L>
inline FloatComplex<L> narrow(LaneComplex<L> z)
{
    return {L::narrow(z.re), L::narrow(z.im)};
}

template <class L>
inline LaneComplex<L> widen(FloatComplex<L> z)
{
    return {L::widen(z.re), L::widen(z.im)};
}

// Cadd and Csub of csingle.h.
template <class L>
inline FloatComplex<L> lane_add(FloatComplex<L> a, FloatComplex<L> b)
{
    return {L::add_f(a.re, b.re), L::add_f(a.im, b.im)};
}

template <class L>
inline FloatComplex<L> lane_sub(FloatComplex<L> a, FloatComplex<L> b)
{
    return {L::sub_f(a.re, b.re), L::sub_f(a.im, b.im)};
}

// Cmul of csingle.h: each product of two floats exact in double, one
// rounding per part.
template <class L>
inline FloatComplex<L> lane_mul(LaneComplex<L> a, LaneComplex<L> b)
{
    return {L::narrow(L::sub(L::mul(a.re, b.re), L::mul(a.im, b.im))),
            L::narrow(L::add(L::mul(a.im, b.re), L::mul(a.re, b.im)))};
}

// Cdiv of csingle.h. With p the part of b the scalar code divides through
// by and q the other, both branches are r = q/p, den = p + r q; with u, v
// the parts of a in the branch's order, the real numerator is u + r v in
// both, the imaginary one v - r u in the first and r u - v in the second
// (they differ in the sign of an exact zero, so both are formed).
template <class L>
inline FloatComplex<L> lane_div(LaneComplex<L> a, LaneComplex<L> b)
{
    using D = typename L::D;
    const typename L::M first = L::ge(L::abs(b.re), L::abs(b.im));
    const D p = L::select(first, b.re, b.im);
    const D q = L::select(first, b.im, b.re);
    const D u = L::select(first, a.re, a.im);
    const D v = L::select(first, a.im, a.re);
    const D r = L::div(q, p);
    const D den = L::add(p, L::mul(r, q));
    const D ru = L::mul(r, u);
    const D im_num = L::select(first, L::sub(v, ru), L::sub(ru, v));
    return {L::narrow(L::div(L::add(u, L::mul(r, v)), den)), L::narrow(L::div(im_num, den))};
}

// Cdiv of csingle.h by a divisor b fixed over a loop: its branch, r and den
// depend on b alone and are formed once, with 1/den for L::div_shared.
template <class L>
struct SharedDivisor {
    typename L::M first;
    typename L::D r, den, rcp;
};

template <class L>
inline SharedDivisor<L> shared_divisor(LaneComplex<L> b)
{
    using D = typename L::D;
    const typename L::M first = L::ge(L::abs(b.re), L::abs(b.im));
    const D p = L::select(first, b.re, b.im);
    const D q = L::select(first, b.im, b.re);
    const D r = L::div(q, p);
    const D den = L::add(p, L::mul(r, q));
    return {first, r, den, L::div(L::splat(1.0), den)};
}

// lane_div(a, b) for the b of s: the same numerators, and the quotients by
// den through L::div_shared, whose conditions the caller must meet.
template <class L>
inline FloatComplex<L> lane_div_shared(LaneComplex<L> a, const SharedDivisor<L>& s)
{
    using D = typename L::D;
    const D u = L::select(s.first, a.re, a.im);
    const D v = L::select(s.first, a.im, a.re);
    const D ru = L::mul(s.r, u);
    const D im_num = L::select(s.first, L::sub(v, ru), L::sub(ru, v));
    return {L::narrow(L::div_shared(L::add(u, L::mul(s.r, v)), s.den, s.rcp)),
            L::narrow(L::div_shared(im_num, s.den, s.rcp))};
}

// Cabs of csingle.h, rounded to float.
template <class L>
inline typename L::F lane_abs(LaneComplex<L> z)
{
    using D = typename L::D;
    const D zero = L::splat(0.0);
    const D x = L::abs(z.re);
    const D y = L::abs(z.im);
    const typename L::M x_larger = L::gt(x, y);
    const D hi = L::select(x_larger, x, y);
    const D lo = L::select(x_larger, y, x);
    const D t = L::div(lo, hi);
    D r = L::mul(hi, L::sqrt(L::add(L::splat(1.0), L::mul(t, t))));
    r = L::select(L::eq(y, zero), x, r);
    r = L::select(L::eq(x, zero), y, r);
    return L::narrow(r);
}

// mie_coefficient of series_terms.h, its two formations of dm (equal bits)
// being one: q = dm + rn, (q psi_n - psi_{n-1}) / (q xi_n - xi_{n-1}),
// with psi_n and xi_n (floats) already widened.
template <class L>
inline FloatComplex<L> lane_coefficient(FloatComplex<L> dm, typename L::F rn, typename L::D psi_n,
                                        typename L::F psi_prev, LaneComplex<L> xi_n, FloatComplex<L> xi_prev)
{
    const typename L::D zero = L::splat(0.0);
    const typename L::F zero_f = L::splat_f(0.0f);
    const LaneComplex<L> q = widen<L>(lane_add<L>(dm, {rn, zero_f}));
    const FloatComplex<L> u = lane_sub<L>(lane_mul<L>(q, {psi_n, zero}), {psi_prev, zero_f});
    const FloatComplex<L> v = lane_sub<L>(lane_mul<L>(q, xi_n), xi_prev);
    return lane_div<L>(widen<L>(u), widen<L>(v));
}

}  // namespace
}  // namespace quenlite

#endif
