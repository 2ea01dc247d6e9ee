// The per-term scalar machinery of the Mie series, shared by every code
// path: the Riccati-Bessel recurrences, the coefficients a_n and b_n, the
// efficiency sums and the final normalisation. Each function performs its
// operations in the one order that defines the library's results.
#ifndef QUENLITE_SERIES_TERMS_H
#define QUENLITE_SERIES_TERMS_H

#include "csingle.h"
#include "series/sine_cosine.h"

#include <cmath>
#include <cstdint>

namespace quenlite {

// An accepted request, its counts already small integers.
struct SeriesRequest {
    float x;
    CSingle m;
    CSingle y;  // m*x
    std::uint32_t nang;
    long nstop;   // terms summed
    long nstart;  // order at which the downward recurrence for D_n starts
};

// The caller's outputs; written only once the series has been summed.
struct SeriesOutputs {
    CSingle* s1;
    CSingle* s2;
    float* qext;
    float* qsca;
    float* qback;
    float* gsca;
};

inline CSingle as_complex(float v) { return Complex(v, 0.0f); }

// The quotient e/y of the recurrence step for D_k, e = k + 1.
inline CSingle order_over_y(long k, CSingle y) { return Cdiv(as_complex(static_cast<float>(k + 1)), y); }

// The denominator D_{k+1} + e/y of the step of the downward recurrence for
// D_k, guarded against an exact zero. The denominator equals
// psi_k(y)/psi_{k+1}(y): it is small near a zero of psi_k, where D_k has a
// pole, and float rounding can make it exactly 0 + 0i (x = 102.78,
// m = 29.0035 does at k = 1542). 1/(0 + 0i) would be not-a-number and spread
// to every lower order and to every result. There the true denominator is a
// rounding error's worth of e/y, so it is replaced by 2^-30 |e/y| (real and
// positive), well below one float ulp of e/y: D_k comes out huge, as it is
// at a pole, and the next step gives D_{k-1} = e'/y - 1/(D_k + e'/y), which
// is e'/y to within about 2^-30 |e/y|, the value of the exact recurrence to
// float precision; whatever remains decays further down, as the recurrence
// is stable in that direction. Every nonzero denominator passes unchanged,
// so only requests that gave not-a-number see the guard.
inline CSingle recurrence_denominator(CSingle sum, CSingle ey)
{
    if (sum.re == 0.0f && sum.im == 0.0f) {
        return Complex(std::ldexp(std::fabs(ey.re) + std::fabs(ey.im), -30), 0.0f);
    }
    return sum;
}

// Angle step in radians, pi/2 / (nang - 1), with pi rounded to float first.
inline float angle_step(std::uint32_t nang)
{
    const float pi_f = to_float(4.0 * std::atan(1.0));
    return to_float(0.5 * pi_f / (nang - 1.0));
}

// cos of the j-th direct angle, j = 1 ... nang, the argument formed in double.
inline float grid_cosine(std::uint32_t j, float dtheta) { return to_float(cosine((j - 1.0) * dtheta)); }

// (2n+1)/(n(n+1)), double.
constexpr double term_factor(double en) { return (2.0 * en + 1.0) / (en * (en + 1.0)); }

// (n-1)(n+1)/n, double: the weight of the cross-order term of gsca.
constexpr double cross_order_factor(double en) { return (en - 1.0) * (en + 1.0) / en; }

struct Coefficients {
    CSingle an;
    CSingle bn;
};

// Riccati-Bessel functions of x carried from order n-1 to order n: psi in
// double (its upward recurrence loses accuracy above n = x, and double keeps
// that loss harmless over the terms summed), chi in float.
struct RiccatiBessel {
    double psi_prev2;   // psi_{n-2}
    double psi_prev;    // psi_{n-1}
    float chi_prev2;    // chi_{n-2}
    float chi_prev;     // chi_{n-1}
    float psi_prev_f;   // psi_{n-1} rounded to float
    CSingle xi_prev;    // xi_{n-1} = psi_{n-1} - i chi_{n-1}
};

inline RiccatiBessel start_riccati_bessel(double xd)
{
    const SineCosine sc = sine_cosine(xd);
    const double c = sc.cos;
    const double s = sc.sin;
    RiccatiBessel rb;
    rb.psi_prev2 = c;
    rb.psi_prev = s;
    rb.chi_prev2 = to_float(-s);
    rb.chi_prev = to_float(c);
    rb.psi_prev_f = to_float(rb.psi_prev);
    rb.xi_prev = Complex(rb.psi_prev_f, -rb.chi_prev);
    return rb;
}

// (q psi_n - psi_{n-1}) / (q xi_n - xi_{n-1}) with q = dm + n/x, dm being
// D_n/m for a_n and m*D_n for b_n; dm_num and dm_den are its two formations,
// for the numerator and for the denominator.
inline CSingle mie_coefficient(CSingle dm_num, CSingle dm_den, float rn, float psi_n, float psi_prev,
                               CSingle xi_n, CSingle xi_prev)
{
    CSingle u = dm_num;
    u = Cadd(u, as_complex(rn));
    u = Cmul(u, as_complex(psi_n));
    u = Csub(u, as_complex(psi_prev));
    const CSingle v = Csub(Cmul(Cadd(dm_den, as_complex(rn)), xi_n), xi_prev);
    return Cdiv(u, v);
}

// What order n of the Riccati-Bessel functions brings to a_n and b_n:
// n/x, psi_n and psi_{n-1} rounded to float, xi_n and xi_{n-1}.
struct RiccatiStep {
    float rn;
    float psi_f;
    float psi_prev_f;
    CSingle xi;
    CSingle xi_prev;
};

// Advances the Riccati-Bessel functions from order n-1 to n.
inline RiccatiStep advance_riccati_bessel(RiccatiBessel& rb, long n, float x)
{
    const double xd = x;
    const double en = static_cast<double>(n);
    const double psi = (2.0 * en - 1.0) * rb.psi_prev / xd - rb.psi_prev2;
    const float psi_f = to_float(psi);
    const float chi = to_float((2.0 * en - 1.0) * rb.chi_prev / xd - rb.chi_prev2);
    const CSingle xi = Complex(psi_f, -chi);
    const float rn = to_float(en / xd);
    const RiccatiStep step{rn, psi_f, rb.psi_prev_f, xi, rb.xi_prev};
    rb.psi_prev2 = rb.psi_prev;
    rb.psi_prev = psi;
    rb.psi_prev_f = psi_f;
    rb.chi_prev2 = rb.chi_prev;
    rb.chi_prev = chi;
    rb.xi_prev = Complex(psi_f, -chi);
    return step;
}

// a_n and b_n from the step of order n. dn_over_m and m_times_dn hold
// D_n/m and m*D_n, each formed twice by the caller (a path may form each
// once: the operation is deterministic).
inline Coefficients coefficients_of(const RiccatiStep& s, const CSingle dn_over_m[2], const CSingle m_times_dn[2])
{
    return Coefficients{mie_coefficient(dn_over_m[0], dn_over_m[1], s.rn, s.psi_f, s.psi_prev_f, s.xi, s.xi_prev),
                        mie_coefficient(m_times_dn[0], m_times_dn[1], s.rn, s.psi_f, s.psi_prev_f, s.xi, s.xi_prev)};
}

// a_n and b_n of order n, advancing the Riccati-Bessel functions to n.
inline Coefficients next_coefficients(RiccatiBessel& rb, long n, float x, const CSingle dn_over_m[2],
                                      const CSingle m_times_dn[2])
{
    return coefficients_of(advance_riccati_bessel(rb, n, x), dn_over_m, m_times_dn);
}

// add_efficiency_terms with the moduli abs_a = Cabs(c.an) and
// abs_b = Cabs(c.bn) already formed.
inline void add_efficiency_terms_of_moduli(long n, double fn, double g_cross, Coefficients c, Coefficients prev,
                                           float abs_a_f, float abs_b_f, float* qsca, float* gsca)
{
    const double en = static_cast<double>(n);
    const double abs_a = abs_a_f;
    const double abs_b = abs_b_f;
    const float aa = to_float(abs_a * abs_a);
    *qsca = to_float(*qsca + (2.0 * en + 1.0) * (aa + abs_b * abs_b));
    *gsca = to_float(*gsca + fn * (double{c.an.re} * c.bn.re + double{c.an.im} * c.bn.im));
    if (n > 1) {
        *gsca = to_float(*gsca + g_cross *
                                     (double{prev.an.re} * c.an.re + double{prev.an.im} * c.an.im +
                                      double{prev.bn.re} * c.bn.re + double{prev.bn.im} * c.bn.im));
    }
}

// Adds term n to the running sums of qsca and gsca (float after every
// addition). prev holds the coefficients of order n-1 and is unused for
// n = 1; fn and g_cross are term_factor(n) and cross_order_factor(n).
inline void add_efficiency_terms(long n, double fn, double g_cross, Coefficients c, Coefficients prev,
                                 float* qsca, float* gsca)
{
    add_efficiency_terms_of_moduli(n, fn, g_cross, c, prev, Cabs(c.an), Cabs(c.bn), qsca, gsca);
}

// Turns the sums into efficiencies: gsca first, from the unnormalised qsca;
// x^2 is the square of the float x carried in double. A scattering sum of
// exactly zero (every coefficient underflowed) has no preferred direction:
// its gsca is 0, not 0/0. An index of exactly 1 does not get there: its
// coefficients are float rounding noise, and so are its qsca and gsca.
inline void normalise(float x, CSingle forward, CSingle back, float qsca_sum, float gsca_sum, float* qext,
                      float* qsca, float* qback, float* gsca)
{
    const double xd = x;
    const double x2 = xd * xd;
    *gsca = (qsca_sum == 0.0f) ? 0.0f : to_float(2.0 * gsca_sum / qsca_sum);
    *qsca = to_float((2.0 / x2) * qsca_sum);
    *qext = to_float((4.0 / x2) * forward.re);
    const double b = Cabs(back);
    *qback = to_float(b * ((4.0 / x2) * b));
}

}  // namespace quenlite

#endif
