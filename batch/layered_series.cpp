// The coefficients of a layered sphere from logarithmic derivatives and
// ratios of Riccati-Bessel functions, never from the functions themselves,
// whose products overflow in absorbing layers and cancel in thin ones.
//
// Notation: layer j = 1 ... L (innermost first) has index m_j and outer
// size parameter x_j; in layer l the field's radial function is a
// combination of psi_n(z) and xi_n(z) = psi_n(z) - i chi_n(z), z = m_l k r.
// For each order n and each argument z:
//   D1_n(z) = psi_n'/psi_n, by downward recurrence
//       D1_{n-1} = n/z - 1/(D1_n + n/z), from D1 = 0 well above n and |z|,
//     stable downward for every z;
//   P_n(z) = psi_n xi_n, upward from P_0 = (1 - exp(2iz))/2 by
//       P_n = P_{n-1} (psi_n/psi_{n-1}) (xi_n/xi_{n-1}),
//     psi_n/psi_{n-1} = 1/(D1_n + n/z) and xi_n/xi_{n-1} = n/z - D3_{n-1};
//   D3_n(z) = xi_n'/xi_n = D1_n + i/P_n (the Wronskian), from D3_0 = i.
// Neither psi nor xi appears alone: for Im z >= 0, |P_n| stays of order
// one where psi_n grows and xi_n decays like exp(Im z).
//
// The layers are joined from the core outward. H_n, the logarithmic
// derivative of layer l's radial function at its outer radius (argument
// z1 = m_l x_l), starts as D1_n(m_1 x_1) in the core. Crossing into layer l,
// the inner boundary's argument is z2 = m_l x_{l-1}, and matching the
// tangential fields there gives
//   H^a_l = (G2 D1_n(z1) - Q_n G1 D3_n(z1)) / (G2 - Q_n G1),
//   G1 = m_l H^a_{l-1} - m_{l-1} D1_n(z2), G2 = m_l H^a_{l-1} - m_{l-1} D3_n(z2),
// and the same for H^b with m_l and m_{l-1} exchanged in G1 and G2. Q_n is
// the ratio of psi_n/xi_n at z2 to psi_n/xi_n at z1: at most about
// exp(-2 Im m_l (x_l - x_{l-1})) (x_{l-1}/x_l)^(2n+1), it only underflows
// harmlessly where the inner field no longer reaches the outer boundary.
// Q runs upward by the same two factors as P, started in a form that
// cancels nothing for thin shells or small z (below).
//
// At the outer boundary, with R_n = psi_n(x)/xi_n(x) of the real x = x_L,
//   a_n = R_n (H^a/m_L - D1_n(x)) / (H^a/m_L - D3_n(x)),
//   b_n = R_n (m_L H^b - D1_n(x)) / (m_L H^b - D3_n(x)),
// which is the homogeneous sphere's a_n and b_n when L = 1.
#include "layered_series.h"

#include "limits_and_paths.h"
#include "quenlite_batch.h"
#include "series/sphere_check.h"
#include "series/term_counts.h"
#include "status_codes.h"

#include <cmath>
#include <cstddef>

namespace quenlite {
namespace batch {

namespace {

constexpr DComplex kZero{0.0, 0.0};
constexpr DComplex kI{0.0, 1.0};

// exp(i w) - 1 for complex w, without cancellation when w is small:
// exp(-b) (cos a + i sin a) - 1 = expm1(-b) cos a - 2 sin^2(a/2) + i exp(-b) sin a.
DComplex expm1_i(DComplex w)
{
    const double a = w.re;
    const double b = w.im;
    const double s = std::sin(0.5 * a);
    return DComplex{std::expm1(-b) * std::cos(a) - 2.0 * s * s, std::exp(-b) * std::sin(a)};
}

// exp(i w).
DComplex exp_i(DComplex w)
{
    const double e = std::exp(-w.im);
    return DComplex{e * std::cos(w.re), e * std::sin(w.re)};
}

// The order at which the downward recurrence for D1(z) starts. Its start
// value 0 is wrong; the error shrinks by a factor of order n/|z| per step
// only past |z|, barely across the transition region (width about
// |z|^(1/3)) around it: six widths past |z| bring it below 1e-15, as for
// the homogeneous series, and at least 16 orders past the last term.
long chain_start(double modulus, long nstop)
{
    const double start = std::trunc(modulus + 6.0 * std::cbrt(modulus) + 16.0);
    const double least = static_cast<double>(nstop) + 16.0;
    return static_cast<long>(start > least ? start : least);
}

// The guard of a vanishing denominator of the downward recurrence: the
// recurrence passes through a pole of D1 (a zero of psi), and a denominator
// of exactly zero stands for a rounding error's worth of n/z.
DComplex nonzero(DComplex den, DComplex nz)
{
    if (den.re == 0.0 && den.im == 0.0) {
        return DComplex{std::ldexp(std::fabs(nz.re) + std::fabs(nz.im), -60), 0.0};
    }
    return den;
}

// D1_0(z) ... D1_nstop(z) into d.
void log_derivatives(DComplex z, long nstop, DComplex* d)
{
    const long start = chain_start(dabs(z), nstop);
    const DComplex inv_z = dinv(z);
    DComplex dn = kZero;
    for (long n = start; n >= 1; --n) {
        const DComplex nz = dscale(static_cast<double>(n), inv_z);
        dn = dsub(nz, dinv(nonzero(dadd(dn, nz), nz)));
        if (n - 1 <= nstop) {
            d[n - 1] = dn;
        }
    }
}

// P_n and D3_n of one argument, carried upward from order n-1 to n.
struct Upward {
    DComplex inv_z;
    DComplex p;   // P_{n-1}, then P_n
    DComplex d3;  // D3_{n-1}, then D3_n
};

Upward start_upward(DComplex z)
{
    // P_0 = (1 - exp(2iz))/2 = -expm1(2iz)/2.
    const DComplex e = expm1_i(DComplex{2.0 * z.re, 2.0 * z.im});
    return Upward{dinv(z), DComplex{-0.5 * e.re, -0.5 * e.im}, kI};
}

// psi_n/psi_{n-1} and xi_n/xi_{n-1}.
struct OrderRatios {
    DComplex psi;
    DComplex xi;
};

// Advances u to order n, given D1_n; returns the ratios. psi_n/psi_{n-1}
// is the reciprocal of the denominator D1_n + n/z of the downward step,
// not n/z - D1_{n-1}: for |z| << n the latter cancels away its digits,
// n/z - D1_{n-1} being about z/(2n+1). xi_n/xi_{n-1} = n/z - D3_{n-1}
// adds two terms of one sign there, about (2n-1)/z.
OrderRatios advance(Upward& u, long n, DComplex d1_n)
{
    const DComplex nz = dscale(static_cast<double>(n), u.inv_z);
    const OrderRatios r{dinv(nonzero(dadd(d1_n, nz), nz)), dsub(nz, u.d3)};
    u.p = dmul(u.p, dmul(r.psi, r.xi));
    u.d3 = dadd(d1_n, ddiv(kI, u.p));
    return r;
}

// Q_0 = (psi_0/xi_0)(z2) / (psi_0/xi_0)(z1) with psi_0/xi_0 = (1 - exp(-2iz))/2,
// z1 = m x_outer, z2 = m x_inner and w = z1 - z2 = m (x_outer - x_inner)
// formed from the difference of the sizes, exact for a thin shell. For an
// absorbing layer (Im m >= 0) it is exp(2iw) expm1(2i z2)/expm1(2i z1),
// every factor at most of order one; for an amplifying one the quotient of
// expm1(-2i z2) and expm1(-2i z1) is.
DComplex start_ratio(DComplex m, double x_outer, double x_inner)
{
    const DComplex z1{m.re * x_outer, m.im * x_outer};
    const DComplex z2{m.re * x_inner, m.im * x_inner};
    const double dx = x_outer - x_inner;
    if (m.im >= 0.0) {
        const DComplex q = ddiv(expm1_i(DComplex{2.0 * z2.re, 2.0 * z2.im}), expm1_i(DComplex{2.0 * z1.re, 2.0 * z1.im}));
        return dmul(exp_i(DComplex{2.0 * m.re * dx, 2.0 * m.im * dx}), q);
    }
    return ddiv(expm1_i(DComplex{-2.0 * z2.re, -2.0 * z2.im}), expm1_i(DComplex{-2.0 * z1.re, -2.0 * z1.im}));
}

// H of layer l from H of layer l-1: inner and outer are the two indices in
// the order the mode takes them (m_{l-1}, m_l for a; m_l, m_{l-1} for b).
DComplex joined(DComplex h, DComplex outer, DComplex inner, DComplex q, DComplex d1_z1, DComplex d3_z1,
                DComplex d1_z2, DComplex d3_z2)
{
    const DComplex oh = dmul(outer, h);
    const DComplex g1 = dsub(oh, dmul(inner, d1_z2));
    const DComplex g2 = dsub(oh, dmul(inner, d3_z2));
    const DComplex qg1 = dmul(q, g1);
    return ddiv(dsub(dmul(g2, d1_z1), dmul(qg1, d3_z1)), dsub(g2, qg1));
}

struct Layers {
    int count;
    const double* x;
    const double* m_re;
    const double* m_im;
    DComplex m(int j) const { return DComplex{m_re[j], m_im[j]}; }
};

// The coefficients of an accepted sphere of nstop terms; false when storage
// is missing.
bool layered_terms(const Layers& s, long nstop, LayeredScratch& scratch, DoubleTerm** out)
{
    const std::size_t orders = std::size_t(nstop) + 1;
    DComplex* chains = reserve_array<DComplex>(scratch.chains, 3 * orders);
    DComplex* h = reserve_array<DComplex>(scratch.effective, 2 * orders);
    DoubleTerm* terms = reserve_array<DoubleTerm>(scratch.terms, orders);
    if (chains == nullptr || h == nullptr || terms == nullptr) {
        return false;
    }
    DComplex* d_outer = chains;            // D1_n(z1), then D1_n(x)
    DComplex* d_inner = chains + orders;   // D1_n(z2)
    DComplex* ha = h;
    DComplex* hb = h + orders;

    const DComplex m1 = s.m(0);
    log_derivatives(DComplex{m1.re * s.x[0], m1.im * s.x[0]}, nstop, d_outer);
    for (long n = 1; n <= nstop; ++n) {
        ha[n] = d_outer[n];
        hb[n] = d_outer[n];
    }
    for (int l = 1; l < s.count; ++l) {
        const DComplex ml = s.m(l);
        const DComplex mp = s.m(l - 1);
        const DComplex z1{ml.re * s.x[l], ml.im * s.x[l]};
        const DComplex z2{ml.re * s.x[l - 1], ml.im * s.x[l - 1]};
        log_derivatives(z1, nstop, d_outer);
        log_derivatives(z2, nstop, d_inner);
        Upward u1 = start_upward(z1);
        Upward u2 = start_upward(z2);
        DComplex q = start_ratio(ml, s.x[l], s.x[l - 1]);
        for (long n = 1; n <= nstop; ++n) {
            const OrderRatios r1 = advance(u1, n, d_outer[n]);
            const OrderRatios r2 = advance(u2, n, d_inner[n]);
            // Q_n = Q_{n-1} (psi_n/psi_{n-1})(z2) (xi_n/xi_{n-1})(z1)
            //                / ((xi_n/xi_{n-1})(z2) (psi_n/psi_{n-1})(z1)).
            q = dmul(q, ddiv(dmul(r2.psi, r1.xi), dmul(r2.xi, r1.psi)));
            ha[n] = joined(ha[n], ml, mp, q, d_outer[n], u1.d3, d_inner[n], u2.d3);
            hb[n] = joined(hb[n], mp, ml, q, d_outer[n], u1.d3, d_inner[n], u2.d3);
        }
    }

    const int last = s.count - 1;
    const double x = s.x[last];
    const DComplex ml = s.m(last);
    log_derivatives(DComplex{x, 0.0}, nstop, d_outer);
    Upward ux = start_upward(DComplex{x, 0.0});
    // R_0 = (1 - exp(-2ix))/2 = sin x (sin x + i cos x).
    const double sx = std::sin(x);
    DComplex ratio{sx * sx, sx * std::cos(x)};
    for (long n = 1; n <= nstop; ++n) {
        const OrderRatios r = advance(ux, n, d_outer[n]);
        ratio = dmul(ratio, ddiv(r.psi, r.xi));
        const DComplex d1 = d_outer[n];
        const DComplex d3 = ux.d3;
        const DComplex ta = ddiv(ha[n], ml);
        const DComplex tb = dmul(ml, hb[n]);
        const DComplex an = dmul(ratio, ddiv(dsub(ta, d1), dsub(ta, d3)));
        const DComplex bn = dmul(ratio, ddiv(dsub(tb, d1), dsub(tb, d3)));
        terms[n] = DoubleTerm{an.re, an.im, bn.re, bn.im};
    }
    *out = terms;
    return true;
}

// qext = 2/x^2 sum (2n+1) Re(a_n + b_n), qsca = 2/x^2 sum (2n+1)(|a_n|^2 + |b_n|^2),
// qback = 1/x^2 |sum (2n+1)(-1)^n (a_n - b_n)|^2 and
// g qsca = 4/x^2 sum [n(n+2)/(n+1) Re(a_n a*_{n+1} + b_n b*_{n+1}) + (2n+1)/(n(n+1)) Re(a_n b*_n)],
// each sum in order of increasing n.
LayeredEfficiencies efficiencies(double x, const DoubleTerm* t, long nstop)
{
    double ext = 0.0, sca = 0.0, asym = 0.0, back_re = 0.0, back_im = 0.0;
    for (long n = 1; n <= nstop; ++n) {
        const double en = static_cast<double>(n);
        const double w = 2.0 * en + 1.0;
        const DoubleTerm& c = t[n];
        ext += w * (c.ar + c.br);
        sca += w * (c.ar * c.ar + c.ai * c.ai + c.br * c.br + c.bi * c.bi);
        asym += w / (en * (en + 1.0)) * (c.ar * c.br + c.ai * c.bi);
        if (n > 1) {
            const DoubleTerm& p = t[n - 1];
            asym += (en - 1.0) * (en + 1.0) / en * (p.ar * c.ar + p.ai * c.ai + p.br * c.br + p.bi * c.bi);
        }
        const double sign = (n % 2 == 0) ? w : -w;
        back_re += sign * (c.ar - c.br);
        back_im += sign * (c.ai - c.bi);
    }
    const double x2 = x * x;
    LayeredEfficiencies e;
    e.qext = 2.0 / x2 * ext;
    e.qsca = 2.0 / x2 * sca;
    e.qback = (back_re * back_re + back_im * back_im) / x2;
    e.g = sca == 0.0 ? 0.0 : 2.0 * asym / sca;
    return e;
}

// The checks shared by both input precisions once a single layer's have
// been made; x, m_re and m_im are double.
int check_layers(const Layers& s, long* nstop)
{
    const int last = s.count - 1;
    const double xo = s.x[last];
    if (!std::isgreater(xo, 0.0) || std::isinf(xo)) {
        return QUENLITE_SIZE_NOT_POSITIVE_FINITE;
    }
    for (int j = 0; j < s.count; ++j) {
        if (!std::isfinite(s.m_re[j]) || !std::isfinite(s.m_im[j])) {
            return QUENLITE_INDEX_NOT_FINITE;
        }
    }
    if (std::isless(xo, double{kMinSize})) {
        return QUENLITE_SIZE_BELOW_MINIMUM;
    }
    for (int j = 0; j < s.count; ++j) {
        if (std::isless(dabs(s.m(j)), double{kMinIndex})) {
            return QUENLITE_INDEX_BELOW_MINIMUM;
        }
    }
    for (int j = 0; j < last; ++j) {
        if (!std::isgreater(s.x[j], 0.0) || std::isinf(s.x[j])) {
            return QUENLITE_LAYER_SIZE_NOT_POSITIVE_FINITE;
        }
    }
    for (int j = 0; j < last; ++j) {
        if (s.x[j] > s.x[j + 1]) {
            return QUENLITE_LAYER_SIZES_DECREASING;
        }
    }
    const bool single = s.count == 1;
    const double limit = static_cast<double>(single ? NMXX : kMaxLayeredOrders);
    const int too_many = single ? QUENLITE_TOO_MANY_TERMS : QUENLITE_LAYER_TOO_MANY_TERMS;
    if (!(xo <= limit)) {
        return too_many;
    }
    const double terms = term_counts(static_cast<float>(xo), CSingle{0.0f, 0.0f}).nstop;
    double largest = terms;
    for (int j = 0; j < s.count; ++j) {
        const double y = dabs(s.m(j)) * s.x[j];
        largest = y > largest ? y : largest;
    }
    if (!(std::trunc(largest + 15.0) <= limit)) {
        return too_many;
    }
    *nstop = static_cast<long>(terms);
    return QUENLITE_OK;
}

bool finite_results(const LayeredEfficiencies& e)
{
    return std::isfinite(e.qext) && std::isfinite(e.qsca) && std::isfinite(e.qback) && std::isfinite(e.g);
}

int sphere_of(const Layers& s, long nstop, LayeredScratch& scratch, LayeredEfficiencies* out, LayeredTerms* terms)
{
    DoubleTerm* t = nullptr;
    if (!layered_terms(s, nstop, scratch, &t)) {
        return QUENLITE_SPHERE_NO_MEMORY;
    }
    const LayeredEfficiencies e = efficiencies(s.x[s.count - 1], t, nstop);
    // Only amplifying layers (Im m < 0), whose fields grow beyond the
    // double range, can get here; every sum of finite coefficients is
    // finite, so this one test covers the coefficients too.
    if (!finite_results(e)) {
        return QUENLITE_LAYER_NOT_FINITE;
    }
    *out = e;
    if (terms != nullptr) {
        *terms = LayeredTerms{t, nstop};
    }
    return QUENLITE_OK;
}

}  // namespace

int layered_sphere(int layers, const double* x, const double* m_re, const double* m_im, LayeredScratch& scratch,
                   LayeredEfficiencies* out, LayeredTerms* terms)
{
    const Layers s{layers, x, m_re, m_im};
    long nstop = 0;
    const int code = check_layers(s, &nstop);
    return code != QUENLITE_OK ? code : sphere_of(s, nstop, scratch, out, terms);
}

int layered_sphere(int layers, const float* x, const float* m_re, const float* m_im, LayeredScratch& scratch,
                   LayeredEfficiencies* out, LayeredTerms* terms)
{
    // Float inputs widen exactly.
    double* wide = reserve_array<double>(scratch.inputs, 3 * std::size_t(layers));
    if (wide == nullptr) {
        return QUENLITE_SPHERE_NO_MEMORY;
    }
    for (int j = 0; j < layers; ++j) {
        wide[j] = x[j];
        wide[layers + j] = m_re[j];
        wide[2 * layers + j] = m_im[j];
    }
    const Layers s{layers, wide, wide + layers, wide + 2 * layers};
    long nstop = 0;
    if (layers == 1) {
        // One layer is the homogeneous sphere, accepted or rejected exactly
        // as quenlite_spheres decides.
        SphereCounts counts;
        const SphereStatus status = check_sphere(x[0], Complex(m_re[0], m_im[0]), &counts);
        if (status != SphereStatus::accepted) {
            return status_code(status);
        }
        nstop = static_cast<long>(counts.counts.nstop);
    } else {
        const int code = check_layers(s, &nstop);
        if (code != QUENLITE_OK) {
            return code;
        }
    }
    return sphere_of(s, nstop, scratch, out, terms);
}

}  // namespace batch
}  // namespace quenlite
