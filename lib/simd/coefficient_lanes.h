// The coefficients a_n, b_n of several orders at once, one order a lane,
// written once against a double-lane type L (double_lanes_*.h) with the
// complex operations of complex_lanes.h, and instantiated by the
// coefficients_*.cpp units, each compiled for its own instruction set.
// The terms of one request are independent of one another but for the
// recurrences of psi and chi and the running sums: those stay scalar with
// the caller, and the rest (about eleven divisions and two square roots an
// order, a chain of dependent divisions per order) runs W orders to an
// instruction. Everything here is in an anonymous namespace, for the
// reason double_lanes_scalar.h gives.
//
// Each lane gives the bits of compute_coefficients: complex_lanes.h says
// why for the complex operations, the order n and the float x are exact in
// double, and lanes past the last order compute on whatever lies there
// and are never stored as terms.
#ifndef QUENLITE_COEFFICIENT_LANES_H
#define QUENLITE_COEFFICIENT_LANES_H

#include "series/coefficient_groups.h"
#include "simd/complex_lanes.h"

namespace quenlite {
namespace {

// a_n, b_n and their moduli for the orders n ... n + W-1.
template <class L>
inline void lane_group(const OrderArrays& a, long n)
{
    using F = typename L::F;
    FloatComplex<L> dn_f;
    L::load_complex(a.d + n, &dn_f.re, &dn_f.im);
    const LaneComplex<L> dn = widen<L>(dn_f);
    const LaneComplex<L> m{L::splat(double{a.m.re}), L::splat(double{a.m.im})};
    const FloatComplex<L> dn_over_m = lane_div<L>(dn, m);
    const FloatComplex<L> m_times_dn = lane_mul<L>(m, dn);
    const F rn = L::narrow(L::div(L::count_up(static_cast<double>(n)), L::splat(double{a.x})));
    const F psi_n = L::load_f(a.psi + n);
    const F psi_prev = L::load_f(a.psi + n - 1);
    const typename L::D psi_n_d = L::widen(psi_n);
    const LaneComplex<L> xi_n{psi_n_d, L::widen(L::load_f(a.xi_im + n))};
    const FloatComplex<L> xi_prev{psi_prev, L::load_f(a.xi_im + n - 1)};
    const FloatComplex<L> an = lane_coefficient<L>(dn_over_m, rn, psi_n_d, psi_prev, xi_n, xi_prev);
    const FloatComplex<L> bn = lane_coefficient<L>(m_times_dn, rn, psi_n_d, psi_prev, xi_n, xi_prev);
    L::store_f(a.ar + n, an.re);
    L::store_f(a.ai + n, an.im);
    L::store_f(a.br + n, bn.re);
    L::store_f(a.bi + n, bn.im);
    L::store_f(a.abs_a + n, lane_abs<L>(widen<L>(an)));
    L::store_f(a.abs_b + n, lane_abs<L>(widen<L>(bn)));
}

}  // namespace
}  // namespace quenlite

#endif
