// Projection of a population's angular integrands onto Legendre
// polynomials and the Wigner d-functions of the scattering-matrix
// expansion, from their values at the nodes of a symmetric Gauss-Legendre
// rule.
#ifndef QUENLITE_POPULATION_ANGULAR_PROJECTION_H
#define QUENLITE_POPULATION_ANGULAR_PROJECTION_H

namespace quenlite {
namespace population {

// The eight planes of angular products, each over the rule's positive
// cosines: s11 = (|S1|^2 + |S2|^2)/2, s12 = (|S2|^2 - |S1|^2)/2,
// s33 = Re(S2 conj S1), s34 = Im(S2 conj S1), at +mu and at -mu.
enum ProductPlane {
    kS11Plus, kS12Plus, kS33Plus, kS34Plus,
    kS11Minus, kS12Minus, kS33Minus, kS34Minus,
    kProductPlanes
};

// The sequences a projection gives, each `moments` long; with the
// expansion all six, otherwise the first only:
//   0: P_l against s11          (the Legendre moments)
//   1: d^l_22 against s11 + s33 (alpha2 + alpha3)
//   2: d^l_2,-2 against s11 - s33 (alpha2 - alpha3)
//   3: P_l against s33          (alpha4)
//   4: d^l_02 against s12       (beta1)
//   5: d^l_02 against s34       (beta2)
constexpr int kExpansionSequences = 6;

// The rule's positive half: cosines mu (decreasing), weights w (already
// multiplied by whatever constant the integrals carry) and 1 - mu^2.
struct HalfRule {
    const double* mu;
    const double* w;
    const double* sin2;
    long half;
};

// Projects `vectors` sets of product planes (each kProductPlanes * half
// doubles, plane p at offset p*half) into out (each set's sequences one
// after the other: sequences * moments doubles per set).
//
// Uses the parities P_l(-mu) = (-1)^l P_l(mu), d^l_02(-mu) = (-1)^l
// d^l_02(mu) and d^l_22(-mu) = (-1)^l d^l_2,-2(mu), so that the functions
// are needed at the positive cosines only; they run upward in l by their
// three-term recurrences (stable for |mu| <= 1), from P_0 = 1, P_1 = mu and
// d^2_02 = sqrt(6)/4 sin^2, d^2_22 = ((1+mu)/2)^2, d^2_2,-2 = ((1-mu)/2)^2,
// 1 - mu formed as sin^2/(1 + mu). Every sum over cosines runs in four
// interleaved partial sums combined in a fixed order.
void project_products(const HalfRule& rule, long moments, bool expansion, const double* const* products,
                      int vectors, double* const* out, double* scratch);

// Doubles of scratch project_products needs for a rule of `half` cosines
// and `vectors` sets.
long projection_scratch(long half, int vectors);

}  // namespace population
}  // namespace quenlite

#endif
