// Gauss-Legendre rules of any even order, in O(order) memory.
#ifndef QUENLITE_POPULATION_GAUSS_LEGENDRE_H
#define QUENLITE_POPULATION_GAUSS_LEGENDRE_H

#include "buffer.h"

namespace quenlite {
namespace population {

// The positive half of the order-point Gauss-Legendre rule on [-1, 1]
// (order even, >= 2): cosines mu[i] = cos(theta[i]) decreasing from the
// one nearest 1, with their weights w[i] and 1 - mu[i]^2 = sin^2(theta[i])
// in sin2[i]; the rule's other half is -mu[i] with the same weights. False
// when storage cannot be had.
//
// Each node is found by Newton's method in the angle theta from the
// asymptotic first guess theta = pi (4i + 3) / (4 order + 2) and its first
// correction, with P_order and P_order-1 from their three-term recurrence,
// four nodes at a time; working in theta keeps 1 - mu^2, and so the
// weights 2 / (sin^2 theta P'(mu)^2), accurate in relative terms next to
// +-1, where the weights are smallest and a phase function's forward peak
// lies. Against 40-digit values the nodes are within an ulp and the
// weights within 3e-14 relative at order 50, 1e-12 at 200 and 2e-11 at
// 1000 (the recurrence's rounding, amplified where P_order-1 is evaluated
// beside its neighbouring zeros); the cost is O(order^2), 0.3 s at order
// 6000 on one core.
bool gauss_legendre_half(long order, Buffer<double>& mu, Buffer<double>& w, Buffer<double>& sin2);

}  // namespace population
}  // namespace quenlite

#endif
