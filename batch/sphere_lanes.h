// The chain, the recurrences and the coefficients of lane_group.h, written
// once against a double-lane type L (simd/double_lanes_*.h) with the
// complex operations of simd/complex_lanes.h, and instantiated per
// instruction set by the units simd/sphere_lanes_*.cpp. Everything is in
// an anonymous namespace, so that no unit built for a wide instruction set
// defines a symbol another unit could end up calling.
//
// Why the lanes give the bits of the single-sphere code, beyond what
// complex_lanes.h argues for the complex operations:
//  - a value the scalar code holds as a float is carried as a float
//    (L::F) and widened, exactly, where a double expression takes it; a
//    double result it stores to a float is rounded once (narrow, or
//    round_to_float where the lanes carry it on in double);
//  - a product of two floats is exact in double, so its rounding to float
//    is the float product (the end-direction sums, the chain's zero
//    guard); signed zeros, infinities and not-a-number come out the same
//    either way;
//  - each branch of the zero-denominator guard and of normalise is
//    computed for every lane and the lane's own branch selected, with the
//    scalar code's comparisons (not-a-number takes the same branch);
//  - a lane whose chain has not started yet holds D = 0, the starting
//    value, and a lane whose series has ended keeps its sums: its further
//    results are computed and discarded, and no lane reads another's.
#ifndef QUENLITE_BATCH_SPHERE_LANES_H
#define QUENLITE_BATCH_SPHERE_LANES_H

#include "lane_group.h"
#include "simd/complex_lanes.h"

namespace quenlite {
namespace batch {
namespace {

// recurrence_denominator of series_terms.h: an exact zero sum becomes
// 2^-30 (|Re e/y| + |Im e/y|), the sum of the two floats formed in float
// and scaled by a power of two in float (ldexp and the float product give
// the same correctly rounded value of the same exact product).
template <class L>
inline FloatComplex<L> lane_denominator(FloatComplex<L> sum, FloatComplex<L> ey)
{
    using F = typename L::F;
    const F zero = L::splat_f(0.0f);
    const typename L::MF vanished = L::both_f(L::eq_f(sum.re, zero), L::eq_f(sum.im, zero));
    const F scale = L::add_f(L::abs_f(ey.re), L::abs_f(ey.im));
    const F guard = L::mul_f(scale, L::splat_f(0x1p-30f));
    return {L::select_f(vanished, guard, sum.re), L::select_f(vanished, zero, sum.im)};
}

// field of each lane's sphere, the first sphere's in lanes past the count.
template <int W, class T>
inline void lane_fields(const LaneGroup& g, T (*field)(const LaneSphere&), T* v)
{
    for (int l = 0; l < W; ++l) {
        v[l] = field(g.sphere[l < g.count ? l : 0]);
    }
}

template <class L>
inline typename L::D gather(const LaneGroup& g, double (*field)(const LaneSphere&))
{
    double v[L::width];
    lane_fields<L::width>(g, field, v);
    return L::load(v);
}

template <class L>
inline typename L::F gather_f(const LaneGroup& g, float (*field)(const LaneSphere&))
{
    float v[L::width];
    lane_fields<L::width>(g, field, v);
    return L::load_f(v);
}

// The downward recurrence D_{k} = e/y - 1/(D_{k+1} + e/y), e = k+1, from
// each lane's own D_nstart = 0 down to D_1, as log_derivatives_fast forms
// it; the lanes' tables interleaved in g.table, real parts then imaginary
// parts of each order. D_k, e/y and the sum are floats throughout, as in
// the scalar code; only the quotients are formed in double.
template <class L>
void lane_chains(const LaneGroup& g, long top)
{
    using D = typename L::D;
    using F = typename L::F;
    constexpr int W = L::width;
    const D zero = L::splat(0.0);
    const F zero_f = L::splat_f(0.0f);
    const LaneComplex<L> y{gather<L>(g, [](const LaneSphere& s) { return double{s.y_re}; }),
                           gather<L>(g, [](const LaneSphere& s) { return double{s.y_im}; })};
    // Orders stay far below 2^24, so they and the comparison are exact in
    // float.
    const F start = gather_f<L>(g, [](const LaneSphere& s) { return static_cast<float>(s.nstart); });
    // e/y divides by y throughout. Its numerators are never a negative
    // zero: e + r 0 = e, 0 + r e = +0 or r e, 0 - r e = +0 or -r e, r 0 - e =
    // -e. With e <= the term limit, |y| between about 1e-12 and 3e3 for an
    // accepted sphere and |r| <= 1 either zero or above 1e-49, every
    // numerator, quotient and residual of div_shared lies between 1e-90 and
    // 1e16, far inside the normal range.
    const SharedDivisor<L> by_y = shared_divisor<L>(y);
    FloatComplex<L> d{zero_f, zero_f};
    L::store_f(g.table + 2 * W * top, zero_f);
    L::store_f(g.table + 2 * W * top + W, zero_f);
    for (long k = top - 1; k >= 1; --k) {
        const FloatComplex<L> ey = lane_div_shared<L>({L::splat(static_cast<double>(k + 1)), zero}, by_y);
        const FloatComplex<L> den = lane_denominator<L>(lane_add<L>(d, ey), ey);
        const FloatComplex<L> q = lane_div<L>({L::splat(1.0), zero}, widen<L>(den));
        const FloatComplex<L> dk = lane_sub<L>(ey, q);
        const typename L::MF started = L::lt_f(L::splat_f(static_cast<float>(k)), start);
        d = {L::select_f(started, dk.re, zero_f), L::select_f(started, dk.im, zero_f)};
        L::store_f(g.table + 2 * W * k, d.re);
        L::store_f(g.table + 2 * W * k + W, d.im);
    }
}

// pi_n and tau_n at mu = 1 as the core's angle sums carry them: the
// recurrences in double, tau_n = n (mu pi_n) - (n+1) pi_{n-1} and
// pi_{n+1} = ((2n+1) (mu pi_n) - (n+1) pi_{n-1}) / n, each rounded to
// float, pi_{n+1} carried on as that float. They depend on n alone, so
// one scalar copy serves every lane; the operations are the same
// correctly rounded ones in the same order, so the values are the same.
struct ForwardAngle {
    double pi_prev = 0.0;
    double pi = 1.0;
    float pi_f = 1.0f;
    float tau_f = 0.0f;
    // tau_n into tau_f and pi_{n+1} into the state; pi_f still holds pi_n.
    float advance(long n)
    {
        const double en = static_cast<double>(n);
        const double mu_pi = 1.0 * pi;
        const double t2 = (en + 1.0) * pi_prev;
        tau_f = static_cast<float>(en * mu_pi - t2);
        const float pi_next = static_cast<float>(((2.0 * en + 1.0) * mu_pi - t2) / en);
        const float pi_n = pi_f;
        pi_prev = pi;
        pi = pi_next;
        pi_f = pi_next;
        return pi_n;
    }
};

// S1 at 0 and 180 degrees, the only directions the efficiencies take, as
// the core's float angle sums form them for the grid's first direct angle
// (mu = 1, exactly) and its supplement: per term, with f_n rounded to float,
//   forward += f_n (a_re pi_n + b_re tau_n),
//   back    += alpha f_n (a pi_n - b tau_n), alpha = (-1)^(n-1),
// every product, sum and difference a float operation, formed as one in
// the lanes' floats. Their forward imaginary part is not formed: nothing
// the efficiencies give depends on it.
template <class L>
struct EndSums {
    typename L::F forward_re, back_re, back_im;
};

// normalise of series_terms.h on each lane's sums and end-direction S1:
// gsca first, from the unnormalised qsca (0 where that is 0; the lanes
// form the quotient and discard it), x^2 the square of the float x in
// double, |S1(180)| by Cabs.
template <class L>
struct LaneEfficiencies {
    typename L::D qext, qsca, qback, g;
};

template <class L>
inline LaneEfficiencies<L> lane_normalise(typename L::D xd, typename L::D qsca_sum, typename L::D gsca_sum,
                                          const EndSums<L>& e)
{
    using D = typename L::D;
    const D zero = L::splat(0.0);
    const D x2 = L::mul(xd, xd);
    const D g = L::select(L::eq(qsca_sum, zero), zero,
                          L::round_to_float(L::div(L::mul(L::splat(2.0), gsca_sum), qsca_sum)));
    const D qsca = L::round_to_float(L::mul(L::div(L::splat(2.0), x2), qsca_sum));
    const D four_over_x2 = L::div(L::splat(4.0), x2);
    const D qext = L::round_to_float(L::mul(four_over_x2, L::widen(e.forward_re)));
    const D b = L::widen(lane_abs<L>(widen<L>({e.back_re, e.back_im})));
    const D qback = L::round_to_float(L::mul(b, L::mul(four_over_x2, b)));
    return {qext, qsca, qback, g};
}

template <class L>
inline void add_end_terms(EndSums<L>& e, long n, float fn, float pi_f, float tau_f, FloatComplex<L> an,
                          FloatComplex<L> bn, typename L::MF live)
{
    using F = typename L::F;
    const F f = L::splat_f(fn);
    const F pi = L::splat_f(pi_f);
    const F tau = L::splat_f(tau_f);
    const F a_re_pi = L::mul_f(an.re, pi);
    const F b_re_tau = L::mul_f(bn.re, tau);
    const F a_im_pi = L::mul_f(an.im, pi);
    const F b_im_tau = L::mul_f(bn.im, tau);
    const F forward = L::add_f(e.forward_re, L::mul_f(f, L::add_f(a_re_pi, b_re_tau)));
    const F back_re_term = L::mul_f(f, L::sub_f(a_re_pi, b_re_tau));
    const F back_im_term = L::mul_f(f, L::sub_f(a_im_pi, b_im_tau));
    const bool alpha_positive = (n % 2) == 1;
    const F back_re = alpha_positive ? L::add_f(e.back_re, back_re_term) : L::sub_f(e.back_re, back_re_term);
    const F back_im = alpha_positive ? L::add_f(e.back_im, back_im_term) : L::sub_f(e.back_im, back_im_term);
    e.forward_re = L::select_f(live, forward, e.forward_re);
    e.back_re = L::select_f(live, back_re, e.back_re);
    e.back_im = L::select_f(live, back_im, e.back_im);
}

// unsafe becomes 1 in the live lanes where a part of a_n or b_n exceeds
// kLaneSafeCoefficient; not-a-number fails the comparison, as it fails
// the core's test.
template <class L>
inline typename L::F mark_unsafe(typename L::F unsafe, FloatComplex<L> an, FloatComplex<L> bn,
                                 typename L::MF live)
{
    using F = typename L::F;
    const F bound = L::splat_f(kLaneSafeCoefficient);
    const typename L::MF safe =
        L::both_f(L::both_f(L::le_f(L::abs_f(an.re), bound), L::le_f(L::abs_f(an.im), bound)),
                  L::both_f(L::le_f(L::abs_f(bn.re), bound), L::le_f(L::abs_f(bn.im), bound)));
    return L::select_f(safe, unsafe, L::select_f(live, L::splat_f(1.0f), unsafe));
}

// Term n of lane l as term_coefficients forms it, written out here so that
// no unit built for a wide instruction set emits a shared inline function.
inline TermCoefficients lane_term(long n, const float (&parts)[4], double fn, double inv_n)
{
    const double en = static_cast<double>(n);
    return TermCoefficients{parts[0], parts[1], parts[2], parts[3], static_cast<float>(fn), en, en + 1.0,
                            2.0 * en + 1.0, inv_n};
}

// a_n, b_n and the efficiency sums for n = 1 ... each lane's nstop, as
// compute_coefficients forms them with next_coefficients and
// add_efficiency_terms. Each value the scalar code stores to a float is
// narrowed once and widened where a double expression takes it.
template <class L>
void lane_coefficients(LaneGroup& g, long last)
{
    using D = typename L::D;
    using F = typename L::F;
    constexpr int W = L::width;
    const D zero = L::splat(0.0);
    const F zero_f = L::splat_f(0.0f);
    const D xd = gather<L>(g, [](const LaneSphere& s) { return double{s.x}; });
    const LaneComplex<L> m{gather<L>(g, [](const LaneSphere& s) { return double{s.m_re}; }),
                           gather<L>(g, [](const LaneSphere& s) { return double{s.m_im}; })};
    const D stop = gather<L>(g, [](const LaneSphere& s) { return static_cast<double>(s.nstop); });
    const F stop_f = gather_f<L>(g, [](const LaneSphere& s) { return static_cast<float>(s.nstop); });
    D psi_prev2 = gather<L>(g, [](const LaneSphere& s) { return s.psi_prev2; });
    D psi_prev = gather<L>(g, [](const LaneSphere& s) { return s.psi_prev; });
    D chi_prev2 = gather<L>(g, [](const LaneSphere& s) { return double{s.chi_prev2}; });
    D chi_prev = gather<L>(g, [](const LaneSphere& s) { return double{s.chi_prev}; });
    F psi_prev_f = gather_f<L>(g, [](const LaneSphere& s) { return s.psi_prev_f; });
    FloatComplex<L> xi_prev{psi_prev_f, L::narrow(L::neg(chi_prev))};
    LaneComplex<L> a_prev{zero, zero}, b_prev{zero, zero};
    D qsca = zero, gsca = zero;
    EndSums<L> end{zero_f, zero_f, zero_f};
    F unsafe = zero_f;
    ForwardAngle forward_angle;
    // The orders go in sweeps of kSweep, each in three passes: the
    // recurrences and the quotients by m, then the coefficients, then the
    // sums. One order's operations form a dependent chain of several
    // hundred instructions, longer than the core looks ahead; in passes
    // over independent orders, neighbouring orders overlap. Each pass
    // performs the same operations on the same values.
    constexpr long kSweep = 8;
    struct Step {
        FloatComplex<L> dn_over_m, m_times_dn;
        typename L::F rn, psi_prev_f;
        typename L::D psi_fd;
        LaneComplex<L> xi;
        FloatComplex<L> xi_prev;
    };
    Step steps[kSweep];
    FloatComplex<L> an_f[kSweep], bn_f[kSweep];
    for (long first = 1; first <= last; first += kSweep) {
        const long count = last - first + 1 < kSweep ? last - first + 1 : kSweep;
        for (long i = 0; i < count; ++i) {
            const long n = first + i;
            Step& st = steps[i];
            const LaneComplex<L> dn =
                widen<L>({L::load_f(g.table + 2 * W * n), L::load_f(g.table + 2 * W * n + W)});
            st.dn_over_m = lane_div<L>(dn, m);
            st.m_times_dn = lane_mul<L>(m, dn);
            const double en = static_cast<double>(n);
            const D order = L::splat(2.0 * en - 1.0);
            const D psi = L::sub(L::div(L::mul(order, psi_prev), xd), psi_prev2);
            const F psi_f = L::narrow(psi);
            st.psi_fd = L::widen(psi_f);
            const F chi_f = L::narrow(L::sub(L::div(L::mul(order, chi_prev), xd), chi_prev2));
            const D chi = L::widen(chi_f);
            st.xi = {st.psi_fd, L::neg(chi)};
            st.rn = L::narrow(L::div(L::splat(en), xd));
            st.psi_prev_f = psi_prev_f;
            st.xi_prev = xi_prev;
            psi_prev2 = psi_prev;
            psi_prev = psi;
            psi_prev_f = psi_f;
            chi_prev2 = chi_prev;
            chi_prev = chi;
            xi_prev = {psi_f, L::neg_f(chi_f)};
        }
        for (long i = 0; i < count; ++i) {
            const Step& st = steps[i];
            an_f[i] = lane_coefficient<L>(st.dn_over_m, st.rn, st.psi_fd, st.psi_prev_f, st.xi, st.xi_prev);
            bn_f[i] = lane_coefficient<L>(st.m_times_dn, st.rn, st.psi_fd, st.psi_prev_f, st.xi, st.xi_prev);
        }
        for (long i = 0; i < count; ++i) {
            const long n = first + i;
            const double en = static_cast<double>(n);
            const LaneComplex<L> an = widen<L>(an_f[i]);
            const LaneComplex<L> bn = widen<L>(bn_f[i]);
            const OrderFactors& f = g.factors[n];
            const D abs_a = L::widen(lane_abs<L>(an));
            const D abs_b = L::widen(lane_abs<L>(bn));
            const D aa = L::round_to_float(L::mul(abs_a, abs_a));
            const D q_next = L::round_to_float(
                L::add(qsca, L::mul(L::splat(2.0 * en + 1.0), L::add(aa, L::mul(abs_b, abs_b)))));
            D g_next = L::round_to_float(
                L::add(gsca, L::mul(L::splat(f.fn), L::add(L::mul(an.re, bn.re), L::mul(an.im, bn.im)))));
            if (n > 1) {
                const D cross = L::add(L::add(L::add(L::mul(a_prev.re, an.re), L::mul(a_prev.im, an.im)),
                                              L::mul(b_prev.re, bn.re)),
                                       L::mul(b_prev.im, bn.im));
                g_next = L::round_to_float(L::add(g_next, L::mul(L::splat(f.g_cross), cross)));
            }
            const typename L::M live = L::le(L::splat(en), stop);
            qsca = L::select(live, q_next, qsca);
            gsca = L::select(live, g_next, gsca);
            a_prev = an;
            b_prev = bn;
            const typename L::MF live_f = L::le_f(L::splat_f(static_cast<float>(n)), stop_f);
            unsafe = mark_unsafe<L>(unsafe, an_f[i], bn_f[i], live_f);
            if (g.end_sums) {
                const float pi_f = forward_angle.advance(n);
                add_end_terms<L>(end, n, static_cast<float>(f.fn), pi_f, forward_angle.tau_f, an_f[i], bn_f[i],
                                 live_f);
                continue;
            }

            float parts[4][W];
            L::store_f(parts[0], an_f[i].re);
            L::store_f(parts[1], an_f[i].im);
            L::store_f(parts[2], bn_f[i].re);
            L::store_f(parts[3], bn_f[i].im);
            for (int l = 0; l < g.count; ++l) {
                if (n <= g.sphere[l].nstop) {
                    const float lane_parts[4] = {parts[0][l], parts[1][l], parts[2][l], parts[3][l]};
                    g.terms[l][n] = lane_term(n, lane_parts, f.fn, f.inv_n);
                }
            }
        }
    }
    double sums[6][W];
    L::store(sums[0], qsca);
    L::store(sums[1], gsca);
    if (g.end_sums) {
        const LaneEfficiencies<L> q = lane_normalise<L>(xd, qsca, gsca, end);
        L::store(sums[2], q.qext);
        L::store(sums[3], q.qsca);
        L::store(sums[4], q.qback);
        L::store(sums[5], q.g);
    }
    float unsafe_lanes[W];
    L::store_f(unsafe_lanes, unsafe);
    for (int l = 0; l < g.count; ++l) {
        g.qsca_sum[l] = static_cast<float>(sums[0][l]);
        g.gsca_sum[l] = static_cast<float>(sums[1][l]);
        g.lane_safe[l] = unsafe_lanes[l] == 0.0f;
        if (g.end_sums) {
            g.qext[l] = static_cast<float>(sums[2][l]);
            g.qsca[l] = static_cast<float>(sums[3][l]);
            g.qback[l] = static_cast<float>(sums[4][l]);
            g.g[l] = static_cast<float>(sums[5][l]);
        }
    }
}

template <class L>
void lane_group(LaneGroup& g)
{
    long top = 0;
    long last = 0;
    for (int l = 0; l < g.count; ++l) {
        top = g.sphere[l].nstart > top ? g.sphere[l].nstart : top;
        last = g.sphere[l].nstop > last ? g.sphere[l].nstop : last;
    }
    lane_chains<L>(g, top);
    lane_coefficients<L>(g, last);
}

}  // namespace
}  // namespace batch
}  // namespace quenlite

#endif
