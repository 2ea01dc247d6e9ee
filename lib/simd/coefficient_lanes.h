// The coefficients a_n, b_n of several orders at once, one order a lane,
// written once against a lane type L (order_lanes_*.h) and instantiated by
// the coefficients_*.cpp units, each compiled for its own instruction set.
// The terms of one request are independent of one another but for the
// recurrences of psi and chi and the running sums: those stay scalar with
// the caller, and the rest (about eleven divisions and two square roots an
// order, a chain of dependent divisions per order) runs W orders to an
// instruction. Everything here is in an anonymous namespace and calls
// nothing outside it, so that no unit built for a wide instruction set
// defines a function another unit could end up calling.
//
// Why every lane gives the bits of compute_coefficients:
//  - a float is carried in a double lane exactly, and every double
//    expression of the scalar code is formed in the same order with the
//    same correctly rounded operations; each store to a float is a
//    conversion to float, which rounds to nearest as the scalar one does;
//  - Cadd and Csub are float operations in the scalar code and here: the
//    float lanes add and subtract exactly as scalar floats do;
//  - both branches of Cdiv and of Cabs are formed in every lane and the
//    lane's own selected, with the scalar code's comparisons on the same
//    values (widening to double keeps every comparison; not-a-number takes
//    the same branch). Cdiv's real-divisor shortcut is the general
//    formula's value (r = b.im/b.re is a zero with the sign of the
//    quotient and den = b.re + r*b.im is b.re exactly), so the lanes form
//    the general formula. Its second branch's numerators a.re*r + a.im and
//    a.im*r - a.re are formed as a.im + r*a.re and r*a.im - a.re: products
//    and sums of two operands do not depend on their order;
//  - the scalar code's products by the zero imaginary part of a real
//    factor (q.im * 0, q.re * 0) are formed too, so infinities and signed
//    zeros come out the same;
//  - lanes past the last order compute on whatever lies there and are
//    never stored as terms; no lane reads another's results.
#ifndef QUENLITE_COEFFICIENT_LANES_H
#define QUENLITE_COEFFICIENT_LANES_H

#include "series/coefficient_groups.h"

namespace quenlite {
namespace {

// A CSingle in every lane: its parts as floats.
template <class L>
struct LaneComplex {
    typename L::F re, im;
};

// Cmul of csingle.h: each product exact in double, one rounding per part.
template <class L>
inline LaneComplex<L> lane_mul(LaneComplex<L> a, LaneComplex<L> b)
{
    const typename L::D ar = L::widen(a.re);
    const typename L::D ai = L::widen(a.im);
    const typename L::D br = L::widen(b.re);
    const typename L::D bi = L::widen(b.im);
    return {L::narrow(L::sub(L::mul(ar, br), L::mul(ai, bi))), L::narrow(L::add(L::mul(ai, br), L::mul(ar, bi)))};
}

// Cdiv of csingle.h. With p the part of b the scalar code divides through
// by and q the other, both branches are r = q/p, den = p + r q; with u, v
// the parts of a in the branch's order, the real numerator is u + r v in
// both, the imaginary one v - r u in the first and r u - v in the second
// (they differ in the sign of an exact zero, so both are formed).
template <class L>
inline LaneComplex<L> lane_div(LaneComplex<L> a, LaneComplex<L> b)
{
    using D = typename L::D;
    const D are = L::widen(a.re);
    const D aim = L::widen(a.im);
    const D bre = L::widen(b.re);
    const D bim = L::widen(b.im);
    const D first = L::ge(L::abs(bre), L::abs(bim));
    const D p = L::select(first, bre, bim);
    const D q = L::select(first, bim, bre);
    const D u = L::select(first, are, aim);
    const D v = L::select(first, aim, are);
    const D r = L::div(q, p);
    const D den = L::add(p, L::mul(r, q));
    const D ru = L::mul(r, u);
    const D im_num = L::select(first, L::sub(v, ru), L::sub(ru, v));
    return {L::narrow(L::div(L::add(u, L::mul(r, v)), den)), L::narrow(L::div(im_num, den))};
}

// Cabs of csingle.h.
template <class L>
inline typename L::F lane_abs(LaneComplex<L> z)
{
    using D = typename L::D;
    const D zero = L::splat(0.0);
    const D x = L::abs(L::widen(z.re));
    const D y = L::abs(L::widen(z.im));
    const D x_larger = L::gt(x, y);
    const D hi = L::select(x_larger, x, y);
    const D lo = L::select(x_larger, y, x);
    const D t = L::div(lo, hi);
    D r = L::mul(hi, L::sqrt(L::add(L::splat(1.0), L::mul(t, t))));
    r = L::select(L::eq(y, zero), x, r);
    r = L::select(L::eq(x, zero), y, r);
    return L::narrow(r);
}

// mie_coefficient of series_terms.h, its two formations of dm being one.
template <class L>
inline LaneComplex<L> lane_coefficient(LaneComplex<L> dm, typename L::F rn, typename L::F psi_n,
                                       typename L::F psi_prev, LaneComplex<L> xi_n, LaneComplex<L> xi_prev)
{
    const typename L::F zero = L::splat_f(0.0f);
    const LaneComplex<L> q{L::add_f(dm.re, rn), L::add_f(dm.im, zero)};
    LaneComplex<L> u = lane_mul<L>(q, {psi_n, zero});
    u = {L::sub_f(u.re, psi_prev), L::sub_f(u.im, zero)};
    LaneComplex<L> v = lane_mul<L>(q, xi_n);
    v = {L::sub_f(v.re, xi_prev.re), L::sub_f(v.im, xi_prev.im)};
    return lane_div<L>(u, v);
}

// a_n, b_n and their moduli for the orders n ... n + W-1.
template <class L>
inline void lane_group(const OrderArrays& a, long n)
{
    using F = typename L::F;
    LaneComplex<L> dn;
    L::load_complex(a.d + n, &dn.re, &dn.im);
    const LaneComplex<L> m{L::splat_f(a.m.re), L::splat_f(a.m.im)};
    const LaneComplex<L> dn_over_m = lane_div<L>(dn, m);
    const LaneComplex<L> m_times_dn = lane_mul<L>(m, dn);
    const F rn = L::narrow(L::div(L::count_up(static_cast<double>(n)), L::splat(double{a.x})));
    const F psi_n = L::load_f(a.psi + n);
    const F psi_prev = L::load_f(a.psi + n - 1);
    const LaneComplex<L> xi_n{psi_n, L::load_f(a.xi_im + n)};
    const LaneComplex<L> xi_prev{psi_prev, L::load_f(a.xi_im + n - 1)};
    const LaneComplex<L> an = lane_coefficient<L>(dn_over_m, rn, psi_n, psi_prev, xi_n, xi_prev);
    const LaneComplex<L> bn = lane_coefficient<L>(m_times_dn, rn, psi_n, psi_prev, xi_n, xi_prev);
    L::store_f(a.ar + n, an.re);
    L::store_f(a.ai + n, an.im);
    L::store_f(a.br + n, bn.re);
    L::store_f(a.bi + n, bn.im);
    L::store_f(a.abs_a + n, lane_abs<L>(an));
    L::store_f(a.abs_b + n, lane_abs<L>(bn));
}

}  // namespace
}  // namespace quenlite

#endif
