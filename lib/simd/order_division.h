// u/n rounded to nearest double, for an integer order 1 <= n <= 2^24 and a
// finite u, without a division instruction: the vector divider is the
// bottleneck of the angle sums, while multiplies and fused multiply-adds
// issue every cycle. Used with fused multiply-add lanes only.
//
// With y = RN(1/n), computed once per order:
//   z0 = RN(u*y) is within 1.5 ulp of u/n, since y carries at most half
//        an ulp of relative error;
//   z1 = RN(z0 + RN(u - n z0) y) is then within half an ulp plus a
//        negligible 2^-50 ulp of u/n, so it is faithful;
//   for a faithful z1, u - n z1 is exactly representable and the fused
//        multiply-add forms it exactly, and z2 = RN(z1 + (u - n z1) y) is
//        exactly RN(u/n) (Markstein's theorem on the correction of a
//        faithful quotient with a correctly rounded reciprocal).
// Neither step can underflow or overflow for the angular recurrence, whose
// u are float products of magnitude at most about 1e14 or exactly zero.
// A zero u gives +0 from the corrections whatever its sign, so the sign of
// u is put back, which changes nothing for any other u (u/n has u's sign).
// The middle step is what makes the argument hold: z0 alone was found up
// to 1.46 ulp from u/n (u/n just below a power of two, n = 1997), outside
// the theorem's condition, even though a sweep of 6e7 quotients, midpoints
// of float and double included, finds no result that differs from the
// division without it.
#ifndef QUENLITE_ORDER_DIVISION_H
#define QUENLITE_ORDER_DIVISION_H

namespace quenlite {
namespace {

// Ops provides mul(a, b), fma(a, b, c) = RN(a*b + c), fnma(a, b, c) =
// RN(c - a*b) and with_sign_of(magnitude, source), for one register type H.
template <class Ops, class H>
inline H quotient_by_order(H u, H n, H inv_n)
{
    H z = Ops::mul(u, inv_n);
    z = Ops::fma(Ops::fnma(z, n, u), inv_n, z);
    z = Ops::fma(Ops::fnma(z, n, u), inv_n, z);
    return Ops::with_sign_of(z, u);
}

}  // namespace
}  // namespace quenlite

#endif
