// The stages of layered_group.h, written once against a double-lane type L
// (simd/double_lanes_*.h) and a division policy Div, and instantiated by
// the units simd/layered_lanes_*.cpp for the lanes and by the scalar code
// (layered_series.cpp) for one sphere at a time. Everything is in an
// anonymous namespace, so that no unit built for a wide instruction set
// defines a symbol another unit could end up calling.
//
// The method is the one layered_series.cpp describes. Why a sphere's bits
// do not depend on the lanes it shares, nor on their number:
//  - each lane performs the scalar instance's operations for its own
//    sphere, in the same order, each correctly rounded; nothing is fused
//    and no lane reads another's values;
//  - the lanes' Div forms every reciprocal and quotient as the plain
//    branch of double_complex.h forms it (conj(b) times 1/|b|^2), and
//    marks the lane in trouble wherever that branch would not have been
//    taken (an operand outside its plain range, a vanishing denominator of
//    a chain); a lane in trouble is recomputed by the scalar instance,
//    whose Div takes the scaled branch there, so every sphere gets the
//    scalar instance's bits;
//  - a lane whose chain has not started yet holds D1 = 0, its starting
//    value, and a lane whose series has ended keeps its sums: what it
//    computes past its own orders is discarded, and neither marks it in
//    trouble.
#ifndef QUENLITE_BATCH_LAYERED_LANES_H
#define QUENLITE_BATCH_LAYERED_LANES_H

// double_complex.h gives the plain ranges; none of its functions is used
// here, so this unit defines none of them.
#include "double_complex.h"
#include "layered_group.h"
#include "simd/complex_lanes.h"

namespace quenlite {
namespace batch {
namespace {

template <class L>
using Lc = LaneComplex<L>;

template <class L>
inline Lc<L> cadd(Lc<L> a, Lc<L> b)
{
    return {L::add(a.re, b.re), L::add(a.im, b.im)};
}

template <class L>
inline Lc<L> csub(Lc<L> a, Lc<L> b)
{
    return {L::sub(a.re, b.re), L::sub(a.im, b.im)};
}

// dmul of double_complex.h.
template <class L>
inline Lc<L> cmul(Lc<L> a, Lc<L> b)
{
    return {L::sub(L::mul(a.re, b.re), L::mul(a.im, b.im)), L::add(L::mul(a.im, b.re), L::mul(a.re, b.im))};
}

// The plain branches of dinv, i_over and ddiv, with their range tests
// folded into ok (false where the branch would not be taken).
template <class L>
struct LaneDivision {
    using D = typename L::D;
    using M = typename L::M;

    static D norm(Lc<L> b) { return L::add(L::mul(b.re, b.re), L::mul(b.im, b.im)); }

    static M inverse_range(D n)
    {
        return L::both(L::ge(n, L::splat(kInverseLow)), L::le(n, L::splat(kInverseHigh)));
    }

    static Lc<L> inverse(Lc<L> b, M& ok)
    {
        const D n = norm(b);
        ok = L::both(ok, inverse_range(n));
        const D s = L::div(L::splat(1.0), n);
        return {L::mul(b.re, s), L::mul(L::neg(b.im), s)};
    }

    // A chain's 1/(D + n/z): a vanishing sum is outside the range too.
    static Lc<L> inverse_guarded(Lc<L> den, Lc<L> /*nz*/, M& ok) { return inverse(den, ok); }

    static Lc<L> i_over(Lc<L> b, M& ok)
    {
        const D n = norm(b);
        ok = L::both(ok, inverse_range(n));
        const D s = L::div(L::splat(1.0), n);
        return {L::mul(b.im, s), L::mul(b.re, s)};
    }

    static Lc<L> quotient(Lc<L> a, Lc<L> b, M& ok)
    {
        const D n = norm(b);
        const D top = L::splat(kNumeratorHigh);
        ok = L::both(ok, L::both(L::both(L::ge(n, L::splat(kQuotientLow)), L::le(n, L::splat(kQuotientHigh))),
                                 L::both(L::le(L::abs(a.re), top), L::le(L::abs(a.im), top))));
        const D s = L::div(L::splat(1.0), n);
        return {L::mul(L::add(L::mul(a.re, b.re), L::mul(a.im, b.im)), s),
                L::mul(L::sub(L::mul(a.im, b.re), L::mul(a.re, b.im)), s)};
    }

    // A real chain's 1/(D + n/x), at least 2^-1000 in magnitude.
    static D real_inverse_guarded(D den, D /*nz*/, M& ok)
    {
        ok = L::both(ok, L::ge(L::abs(den), L::splat(kInverseLow)));
        return L::div(L::splat(1.0), den);
    }
};

template <class L, class Div>
struct LayeredKernel {
    using D = typename L::D;
    using M = typename L::M;
    using C = Lc<L>;
    static constexpr int W = L::width;

    LayeredGroup& g;
    D trouble;

    explicit LayeredKernel(LayeredGroup& group) : g(group), trouble(L::load(group.trouble)) {}
    ~LayeredKernel() { L::store(g.trouble, trouble); }

    double* row(long n) const { return g.state + n * kLayeredStateSlots * W; }
    C load_complex(const double* p) const { return {L::load(p), L::load(p + W)}; }
    void store_complex(double* p, C v) const
    {
        L::store(p, v.re);
        L::store(p + W, v.im);
    }

    // A lane of an active order whose quotients left their range is in
    // trouble from then on.
    void note(M active, M ok) { trouble = L::select(active, L::select(ok, trouble, L::splat(1.0)), trouble); }

    long top_of(const double* start) const
    {
        double top = 0.0;
        for (int l = 0; l < W; ++l) {
            top = start[l] > top ? start[l] : top;
        }
        return static_cast<long>(top);
    }

    // D1_0 ... D1_{rows-1} of `chains` complex arguments (chain c from
    // g.start[c], g.inv_*[c]) into state slots 2c and 2c+1, by the downward
    // recurrence D1_{n-1} = n/z - 1/(D1_n + n/z) from D1 = 0 at each lane's
    // start; the chains of a lane are independent and advance together.
    void complex_chains(int chains)
    {
        const D zero = L::splat(0.0);
        D start[2], inv_re[2], inv_im[2];
        C d[2];
        long top = 0;
        for (int c = 0; c < chains; ++c) {
            start[c] = L::load(g.start[c]);
            inv_re[c] = L::load(g.inv_re[c]);
            inv_im[c] = L::load(g.inv_im[c]);
            d[c] = {zero, zero};
            const long t = top_of(g.start[c]);
            top = t > top ? t : top;
        }
        for (long n = top; n >= 1; --n) {
            const D en = L::splat(static_cast<double>(n));
            for (int c = 0; c < chains; ++c) {
                const M active = L::le(en, start[c]);
                M ok = L::eq(zero, zero);
                const C nz{L::mul(en, inv_re[c]), L::mul(en, inv_im[c])};
                const C dn = csub<L>(nz, Div::inverse_guarded(cadd<L>(d[c], nz), nz, ok));
                d[c] = {L::select(active, dn.re, zero), L::select(active, dn.im, zero)};
                note(active, ok);
                if (n - 1 < g.rows) {
                    store_complex(row(n - 1) + 2 * c * W, d[c]);
                }
            }
        }
    }

    // D1_n(m_1 x_1) is H^a_n and H^b_n of the core.
    void core()
    {
        complex_chains(1);
        for (long n = 0; n < g.rows; ++n) {
            const C d = load_complex(row(n));
            store_complex(row(n) + 4 * W, d);
            store_complex(row(n) + 6 * W, d);
        }
    }

    // H of the layer from H of the layer inside it: outer and inner are
    // the two indices in the order the mode takes them.
    static C joined(C h, C outer, C inner, C q, C d1_z1, C d3_z1, C d1_z2, C d3_z2, M& ok)
    {
        const C oh = cmul<L>(outer, h);
        const C g1 = csub<L>(oh, cmul<L>(inner, d1_z2));
        const C g2 = csub<L>(oh, cmul<L>(inner, d3_z2));
        const C qg1 = cmul<L>(q, g1);
        return Div::quotient(csub<L>(cmul<L>(g2, d1_z1), cmul<L>(qg1, d3_z1)), csub<L>(g2, qg1), ok);
    }

    // One argument's P_n = psi_n xi_n and D3_n = xi_n'/xi_n carried from
    // order n-1 to n, given D1_n and n/z; returns psi_n/psi_{n-1} and
    // xi_n/xi_{n-1}.
    struct Upward {
        C p, d3;
    };
    static void advance(Upward& u, C d1, C nz, C* psi, C* xi, M& ok)
    {
        *psi = Div::inverse_guarded(cadd<L>(d1, nz), nz, ok);
        *xi = csub<L>(nz, u.d3);
        u.p = cmul<L>(u.p, cmul<L>(*psi, *xi));
        u.d3 = cadd<L>(d1, Div::i_over(u.p, ok));
    }

    // Layer l: its two chains, then order by order P, D3 and the ratio Q
    // of psi/xi between its radii, and the joins of H^a and H^b.
    void shell()
    {
        complex_chains(2);
        const D zero = L::splat(0.0);
        const D nstop = L::load(g.nstop);
        const C inv1{L::load(g.inv_re[0]), L::load(g.inv_im[0])}, inv2{L::load(g.inv_re[1]), L::load(g.inv_im[1])};
        const C m_outer{L::load(g.m_re), L::load(g.m_im)}, m_inner{L::load(g.m_inner_re), L::load(g.m_inner_im)};
        Upward u1{{L::load(g.p_re[0]), L::load(g.p_im[0])}, {zero, L::splat(1.0)}};
        Upward u2{{L::load(g.p_re[1]), L::load(g.p_im[1])}, {zero, L::splat(1.0)}};
        C q{L::load(g.q_re), L::load(g.q_im)};
        for (long n = 1; n < g.rows; ++n) {
            const D en = L::splat(static_cast<double>(n));
            M ok = L::eq(zero, zero);
            double* r = row(n);
            const C d1_z1 = load_complex(r), d1_z2 = load_complex(r + 2 * W);
            C psi1, xi1, psi2, xi2;
            advance(u1, d1_z1, {L::mul(en, inv1.re), L::mul(en, inv1.im)}, &psi1, &xi1, ok);
            advance(u2, d1_z2, {L::mul(en, inv2.re), L::mul(en, inv2.im)}, &psi2, &xi2, ok);
            // Q_n = Q_{n-1} (psi_n/psi_{n-1})(z2) (xi_n/xi_{n-1})(z1)
            //                / ((xi_n/xi_{n-1})(z2) (psi_n/psi_{n-1})(z1)).
            q = cmul<L>(q, Div::quotient(cmul<L>(psi2, xi1), cmul<L>(xi2, psi1), ok));
            const C ha = joined(load_complex(r + 4 * W), m_outer, m_inner, q, d1_z1, u1.d3, d1_z2, u2.d3, ok);
            const C hb = joined(load_complex(r + 6 * W), m_inner, m_outer, q, d1_z1, u1.d3, d1_z2, u2.d3, ok);
            store_complex(r + 4 * W, ha);
            store_complex(r + 6 * W, hb);
            note(L::le(en, nstop), ok);
        }
    }

    // The surface: the chain of the real x, its P and D3, R_n = psi_n/xi_n,
    // the coefficients, and the efficiency sums in order of increasing n.
    void surface()
    {
        const D zero = L::splat(0.0);
        // D1_n(x) is real: its chain in real arithmetic, into slot 0.
        {
            const D start = L::load(g.start[0]);
            const D inv_x = L::load(g.inv_re[0]);
            D d = zero;
            for (long n = top_of(g.start[0]); n >= 1; --n) {
                const D en = L::splat(static_cast<double>(n));
                const M active = L::le(en, start);
                M ok = L::eq(zero, zero);
                const D nz = L::mul(en, inv_x);
                const D dn = L::sub(nz, Div::real_inverse_guarded(L::add(d, nz), nz, ok));
                d = L::select(active, dn, zero);
                note(active, ok);
                if (n - 1 < g.rows) {
                    L::store(row(n - 1), d);
                }
            }
        }
        const D nstop = L::load(g.nstop);
        const D inv_x = L::load(g.inv_re[0]);
        const C m{L::load(g.m_re), L::load(g.m_im)}, inv_m{L::load(g.m_inner_re), L::load(g.m_inner_im)};
        C p{L::load(g.p_re[0]), L::load(g.p_im[0])};
        C d3{zero, L::splat(1.0)};
        C ratio{L::load(g.q_re), L::load(g.q_im)};
        D ext = zero, sca = zero, asym = zero, back_re = zero, back_im = zero;
        C a_prev{zero, zero}, b_prev{zero, zero};
        for (long n = 1; n < g.rows; ++n) {
            const double en_s = static_cast<double>(n);
            const D en = L::splat(en_s);
            M ok = L::eq(zero, zero);
            const double* r = row(n);
            const D d1 = L::load(r);
            const D nz = L::mul(en, inv_x);
            const D den = L::add(d1, nz);
            const D psi = Div::real_inverse_guarded(den, nz, ok);
            const C xi{L::sub(nz, d3.re), L::neg(d3.im)};
            p = cmul<L>(p, {L::mul(psi, xi.re), L::mul(psi, xi.im)});
            const C io = Div::i_over(p, ok);
            d3 = {L::add(d1, io.re), io.im};
            // psi_n/xi_n over psi_{n-1}/xi_{n-1} = (psi_n/psi_{n-1}) / (xi_n/xi_{n-1}).
            ratio = cmul<L>(ratio, Div::inverse({L::mul(den, xi.re), L::mul(den, xi.im)}, ok));
            const C ta = cmul<L>(load_complex(r + 4 * W), inv_m);
            const C tb = cmul<L>(m, load_complex(r + 6 * W));
            const C an = cmul<L>(
                ratio, Div::quotient({L::sub(ta.re, d1), ta.im}, {L::sub(ta.re, d3.re), L::sub(ta.im, d3.im)}, ok));
            const C bn = cmul<L>(
                ratio, Div::quotient({L::sub(tb.re, d1), tb.im}, {L::sub(tb.re, d3.re), L::sub(tb.im, d3.im)}, ok));
            const M active = L::le(en, nstop);
            note(active, ok);

            // qext ~ sum (2n+1) Re(a_n + b_n), qsca ~ sum (2n+1)(|a_n|^2 + |b_n|^2),
            // g qsca ~ sum n(n+2)/(n+1) Re(a_n a*_{n+1} + b_n b*_{n+1}) + (2n+1)/(n(n+1)) Re(a_n b*_n),
            // qback ~ |sum (2n+1)(-1)^n (a_n - b_n)|^2.
            const double w_s = 2.0 * en_s + 1.0;
            const D w = L::splat(w_s);
            const D sign = L::splat(n % 2 == 0 ? w_s : -w_s);
            const D own = L::splat(w_s / (en_s * (en_s + 1.0)));
            ext = L::select(active, L::add(ext, L::mul(w, L::add(an.re, bn.re))), ext);
            const D moduli =
                L::add(L::add(L::add(L::mul(an.re, an.re), L::mul(an.im, an.im)), L::mul(bn.re, bn.re)),
                       L::mul(bn.im, bn.im));
            sca = L::select(active, L::add(sca, L::mul(w, moduli)), sca);
            D next_asym = L::add(asym, L::mul(own, L::add(L::mul(an.re, bn.re), L::mul(an.im, bn.im))));
            if (n > 1) {
                const D cross = L::splat((en_s - 1.0) * (en_s + 1.0) / en_s);
                const D products = L::add(L::add(L::add(L::mul(a_prev.re, an.re), L::mul(a_prev.im, an.im)),
                                                 L::mul(b_prev.re, bn.re)),
                                          L::mul(b_prev.im, bn.im));
                next_asym = L::add(next_asym, L::mul(cross, products));
            }
            asym = L::select(active, next_asym, asym);
            back_re = L::select(active, L::add(back_re, L::mul(sign, L::sub(an.re, bn.re))), back_re);
            back_im = L::select(active, L::add(back_im, L::mul(sign, L::sub(an.im, bn.im))), back_im);
            a_prev = an;
            b_prev = bn;
            store_terms(n, an, bn);
        }
        L::store(g.ext, ext);
        L::store(g.sca, sca);
        L::store(g.asym, asym);
        L::store(g.back_re, back_re);
        L::store(g.back_im, back_im);
    }

    void store_terms(long n, C an, C bn) const
    {
        double t[4][W];
        L::store(t[0], an.re);
        L::store(t[1], an.im);
        L::store(t[2], bn.re);
        L::store(t[3], bn.im);
        for (int l = 0; l < W; ++l) {
            if (g.terms[l] != nullptr) {
                g.terms[l][n] = DoubleTerm{t[0][l], t[1][l], t[2][l], t[3][l]};
            }
        }
    }
};

template <class L, class Div>
void layered_stage(LayeredGroup& group, LayeredStage stage)
{
    LayeredKernel<L, Div> kernel(group);
    switch (stage) {
    case LayeredStage::core:
        kernel.core();
        break;
    case LayeredStage::shell:
        kernel.shell();
        break;
    case LayeredStage::surface:
        kernel.surface();
        break;
    }
}

}  // namespace
}  // namespace batch
}  // namespace quenlite

#endif
