// What the direct projection onto the expansion's functions and its
// tabulated form share: the layout of the weighted inputs formed from the
// products at each cosine, and the coefficients of the three-term
// recurrence that carries the Wigner d-functions upward in l.
#ifndef QUENLITE_POPULATION_PROJECTION_RECURRENCE_H
#define QUENLITE_POPULATION_PROJECTION_RECURRENCE_H

#include <cmath>

namespace quenlite {
namespace population {

// The weighted inputs of one set of products: the even and odd
// combinations w (plus +- minus) of s11, s33, s12 and s34, and w u+-, w v+-
// with u = s11 + s33, v = s11 - s33.
enum InputPlane {
    k11Even, k11Odd, k33Even, k33Odd, k12Even, k12Odd, k34Even, k34Odd,
    kUPlus, kUMinus, kVPlus, kVMinus,
    kInputPlanes
};

// The recurrence coefficients of d^l_mn: with
//   A = l sqrt(((l+1)^2 - m^2)((l+1)^2 - n^2)),
//   d^{l+1} = ((2l+1)(l(l+1) mu - m n) d^l - (l+1) sqrt((l^2-m^2)(l^2-n^2)) d^{l-1}) / A.
struct WignerStep {
    double times_mu;  // (2l+1) l (l+1) / A
    double constant;  // -(2l+1) m n / A
    double previous;  // (l+1) sqrt((l^2-m^2)(l^2-n^2)) / A
};

inline WignerStep wigner_step(long l, int m, int n)
{
    const double dl = double(l);
    const double a = dl * std::sqrt(((dl + 1) * (dl + 1) - m * m) * ((dl + 1) * (dl + 1) - n * n));
    return WignerStep{(2 * dl + 1) * dl * (dl + 1) / a, -(2 * dl + 1) * double(m * n) / a,
                      (dl + 1) * std::sqrt((dl * dl - m * m) * (dl * dl - n * n)) / a};
}

}  // namespace population
}  // namespace quenlite

#endif
