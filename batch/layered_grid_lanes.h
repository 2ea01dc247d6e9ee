// The sums of layered_grid.h, written once against a double-lane type L
// and instantiated per instruction set: the lanes are adjacent direct
// angles, each performing the scalar code's operations for its own angle,
// so the bits do not depend on the lanes. Everything is in an anonymous
// namespace, for the reason double_lanes_scalar.h gives.
#ifndef QUENLITE_BATCH_LAYERED_GRID_LANES_H
#define QUENLITE_BATCH_LAYERED_GRID_LANES_H

#include "layered_grid.h"

namespace quenlite {
namespace batch {
namespace {

// Per order, with products a = a_n, b = b_n times pi = pi_n, t = tau_n:
//   S1(mu)  += f_n (a pi + b t),       S2(mu)  += f_n (a t + b pi),
//   S1(-mu) += s f_n (a pi - b t),     S2(-mu) += s f_n (b pi - a t),
// s = (-1)^(n-1), each part of the complex products formed as in
// sum_at_cosines (real and imaginary parts of a and b times the real pi
// and t), in order of increasing n.
template <class L>
void layered_grid_sums(const LayeredGridSums& task)
{
    using D = typename L::D;
    constexpr int W = L::width;
    const long padded = task.padded;
    for (long first = 0; first < padded; first += W) {
        const D zero = L::splat(0.0);
        D s1r = zero, s1i = zero, s2r = zero, s2i = zero;
        D u1r = zero, u1i = zero, u2r = zero, u2i = zero;
        for (long n = 1; n <= task.nstop; ++n) {
            const DoubleTerm& c = task.terms[n];
            const double* row = task.angular + std::size_t(n - 1) * 2 * std::size_t(padded) + first;
            const D pi = L::load(row);
            const D tau = L::load(row + padded);
            const D fn = L::splat(task.factors[2 * n]);
            const D sfn = L::splat(task.factors[2 * n + 1]);
            const D ar = L::splat(c.ar), ai = L::splat(c.ai), br = L::splat(c.br), bi = L::splat(c.bi);
            const D ap_r = L::mul(ar, pi), ap_i = L::mul(ai, pi), bt_r = L::mul(br, tau), bt_i = L::mul(bi, tau);
            const D at_r = L::mul(ar, tau), at_i = L::mul(ai, tau), bp_r = L::mul(br, pi), bp_i = L::mul(bi, pi);
            s1r = L::add(s1r, L::mul(fn, L::add(ap_r, bt_r)));
            s1i = L::add(s1i, L::mul(fn, L::add(ap_i, bt_i)));
            s2r = L::add(s2r, L::mul(fn, L::add(at_r, bp_r)));
            s2i = L::add(s2i, L::mul(fn, L::add(at_i, bp_i)));
            u1r = L::add(u1r, L::mul(sfn, L::sub(ap_r, bt_r)));
            u1i = L::add(u1i, L::mul(sfn, L::sub(ap_i, bt_i)));
            u2r = L::add(u2r, L::mul(sfn, L::sub(bp_r, at_r)));
            u2i = L::add(u2i, L::mul(sfn, L::sub(bp_i, at_i)));
        }
        double* out = task.sums + first;
        L::store(out, s1r);
        L::store(out + padded, s1i);
        L::store(out + 2 * padded, s2r);
        L::store(out + 3 * padded, s2i);
        L::store(out + 4 * padded, u1r);
        L::store(out + 5 * padded, u1i);
        L::store(out + 6 * padded, u2r);
        L::store(out + 7 * padded, u2i);
    }
}

}  // namespace
}  // namespace batch
}  // namespace quenlite

#endif
