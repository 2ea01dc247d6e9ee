// The amplitude sums of the smallest grid, nang = 2: the directions 0, 90
// and 180 degrees. Its two cosines are the same for every request (1 and
// the float of cos(pi_f/2)), so pi_n and tau_n there depend on n alone and
// are tabulated at compile time. What is left per term is the sums
// themselves, with none of the angular recurrence's dependent divisions.
//
// Why the bits are those of the angle kernels (angle_kernel.h):
//  - the table runs the kernels' recurrence with their operations in their
//    order, in double, each tau_n and pi_{n+1} rounded to float and pi_{n+1}
//    carried on as that float; the compiler folds every operation with IEEE
//    rounding to nearest, as the same expression rounds at run time, and
//    u/n is the correctly rounded quotient, which the kernels' division by
//    the order also gives;
//  - each sum gains its terms in order n = 1, 2, ... through the kernels'
//    float operations (add_term), here on one float each instead of a lane;
//  - it runs only when the request's cosines are exactly the tabulated ones.
#ifndef QUENLITE_TWO_ANGLE_SUMS_H
#define QUENLITE_TWO_ANGLE_SUMS_H

#include "series/angle_sums.h"

namespace quenlite {

// cos(pi_f/2) rounded to float, -4.37113883e-08: the grid's second cosine
// when nang = 2 (its step is pi_f/2 itself).
constexpr float kRightAngleCosine = -0x1.777a5cp-25f;

// Orders tabulated: every series up to x = 100 or so. Longer series spend
// their time elsewhere and take the kernels.
constexpr long kTwoAngleOrders = 128;

struct TwoAngleTable {
    // pi_n and tau_n at mu = 1 ([0]) and mu = kRightAngleCosine ([1]).
    float pi[2][kTwoAngleOrders + 1];
    float tau[2][kTwoAngleOrders + 1];
    constexpr TwoAngleTable() : pi{}, tau{}
    {
        const double mus[2] = {1.0, double{kRightAngleCosine}};
        for (int a = 0; a < 2; ++a) {
            double pi_prev = 0.0;
            double pi_n = 1.0;
            for (long n = 1; n <= kTwoAngleOrders; ++n) {
                const double en = static_cast<double>(n);
                const double mu_pi = mus[a] * pi_n;
                const double t2 = (en + 1.0) * pi_prev;
                pi[a][n] = static_cast<float>(pi_n);
                tau[a][n] = static_cast<float>(en * mu_pi - t2);
                pi_prev = pi_n;
                pi_n = static_cast<float>(((2.0 * en + 1.0) * mu_pi - t2) / en);
            }
        }
    }
};

inline constexpr TwoAngleTable kTwoAngleTable{};

// S1 and S2 at one direction and at its supplement.
struct DirectionSums {
    float s1r = 0.0f, s1i = 0.0f, s2r = 0.0f, s2i = 0.0f;
    float u1r = 0.0f, u1i = 0.0f, u2r = 0.0f, u2i = 0.0f;
};

// add_term of the kernels for one direction; alpha_positive: n is odd. The
// real parts of a_n and b_n feed the real parts of the four sums, the
// imaginary parts the imaginary parts, each sum by the kernels' operations.
// kSupplement: the supplementary direction's sums are wanted too (90
// degrees is its own supplement, and the kernels never write them there).
template <bool kSupplement>
inline void add_direction_term(const TermCoefficients& c, float pi, float tau, bool alpha_positive,
                               DirectionSums& s)
{
    auto add_signed = [alpha_positive](float u, float v) { return alpha_positive ? u + v : u - v; };
    auto parts = [&](float a, float b, float& s1, float& u1, float& s2, float& u2) {
        const float a_pi = a * pi;
        const float b_tau = b * tau;
        s1 = s1 + c.fn * (a_pi + b_tau);
        const float a_tau = a * tau;
        const float b_pi = b * pi;
        s2 = s2 + c.fn * (a_tau + b_pi);
        if constexpr (kSupplement) {
            u1 = add_signed(u1, c.fn * (a_pi - b_tau));
            u2 = add_signed(u2, c.fn * (b_pi - a_tau));
        }
    };
    parts(c.ar, c.br, s.s1r, s.u1r, s.s2r, s.u2r);
    parts(c.ai, c.bi, s.s1i, s.u1i, s.s2i, s.u2i);
}

// The sums of task when its grid is the tabulated one (nang = 2, the two
// cosines as above, nstop within the table); false, having written
// nothing, otherwise.
inline bool sum_two_angles(const AngleSums& task)
{
    if (task.nang != 2 || task.nstop > kTwoAngleOrders || task.mu[1] != 1.0f ||
        task.mu[2] != kRightAngleCosine) {
        return false;
    }
    DirectionSums forward;  // 0 degrees, and 180 as its supplement
    DirectionSums right;    // 90 degrees, its own supplement
    for (long n = 1; n <= task.nstop; ++n) {
        const TermCoefficients& c = task.terms[n];
        const bool odd = n % 2 == 1;
        add_direction_term<true>(c, kTwoAngleTable.pi[0][n], kTwoAngleTable.tau[0][n], odd, forward);
        add_direction_term<false>(c, kTwoAngleTable.pi[1][n], kTwoAngleTable.tau[1][n], odd, right);
    }
    task.s1[1] = Complex(forward.s1r, forward.s1i);
    task.s2[1] = Complex(forward.s2r, forward.s2i);
    task.s1[2] = Complex(right.s1r, right.s1i);
    task.s2[2] = Complex(right.s2r, right.s2i);
    task.s1[3] = Complex(forward.u1r, forward.u1i);
    task.s2[3] = Complex(forward.u2r, forward.u2i);
    return true;
}

}  // namespace quenlite

#endif
