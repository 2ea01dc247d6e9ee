// The amplitude sums written once against a lane abstraction L and
// instantiated per instruction set, so that every lane performs the exact
// sequence of operations of the scalar instance. Included only by the
// angle_kernel_*.cpp units, each compiled for its own instruction set; the
// anonymous namespace keeps their instances apart.
//
// Why these float lanes give the bits of the reference path, which forms
// every amplitude term as Cmul(f, Cadd(Cmul(a, p + 0i), Cmul(b, t + 0i))) in
// double and rounds each part once:
//  - a single addition, subtraction or multiplication of two floats,
//    evaluated in double and rounded to float, equals the float operation
//    (double carries more than 2*24 + 2 bits, so the double rounding is
//    innocuous); a product of two floats is even exact in double;
//  - in Cmul(a, p + 0i) the cross terms are a.im * 0 = +-0, which change
//    nothing but the sign of an exact zero result; the same holds for the
//    multiplication by f + 0i; that sign never shows, because the running
//    sums start at +0 and x + (-0) = x for every x, +0 + -0 = +0 included;
//  - the cross terms are +-0 only while the factors are finite: the caller
//    routes any coefficient above kLaneSafeCoefficient (or not-a-number) to
//    the reference path, and below it nothing overflows;
//  - alpha = (-1)^(n-1) and beta = -alpha are exact and rounding is
//    symmetric in sign, so the supplementary terms are negations of sums
//    and differences of the same products: a*(alpha p) + b*(beta t) =
//    alpha * (a p - b t), formed as a difference and added or subtracted;
//  - tau_n and pi_{n+1} stay in double lanes with the reference's roundings:
//    mu * pi is exact in double, so n * (mu * pi) and (n * mu) * pi are the
//    same single rounding of the same exact product; the division by n is
//    correctly rounded in every lane type (see L::div_by_order).
#ifndef QUENLITE_ANGLE_KERNEL_H
#define QUENLITE_ANGLE_KERNEL_H

#include "series/angle_sums.h"
#include "series/series_terms.h"

namespace quenlite {
namespace {

// Running sums of one vector of adjacent direct angles: S1 and S2 at the
// direct angles and at their supplements, real and imaginary parts.
template <class L>
struct VectorSums {
    typename L::F s1r, s1i, s2r, s2i;
    typename L::F u1r, u1i, u2r, u2i;
};

// Angular functions of one vector carried from order n to n+1.
template <class L>
struct AngularState {
    typename L::D mu;       // cos(theta), float values in double lanes
    typename L::D pi_prev;  // pi_{n-1}
    typename L::D pi;       // pi_n
    typename L::F pi_f;     // pi_n as floats
};

template <class L, bool kAlphaPositive>
inline void add_term(const TermCoefficients& c, typename L::F pi, typename L::F tau, VectorSums<L>& s)
{
    using F = typename L::F;
    const F fn = L::splat(c.fn);
    const F a_re_pi = L::mul(L::splat(c.ar), pi);
    const F a_im_pi = L::mul(L::splat(c.ai), pi);
    const F a_re_tau = L::mul(L::splat(c.ar), tau);
    const F a_im_tau = L::mul(L::splat(c.ai), tau);
    const F b_re_pi = L::mul(L::splat(c.br), pi);
    const F b_im_pi = L::mul(L::splat(c.bi), pi);
    const F b_re_tau = L::mul(L::splat(c.br), tau);
    const F b_im_tau = L::mul(L::splat(c.bi), tau);
    s.s1r = L::add(s.s1r, L::mul(fn, L::add(a_re_pi, b_re_tau)));
    s.s1i = L::add(s.s1i, L::mul(fn, L::add(a_im_pi, b_im_tau)));
    s.s2r = L::add(s.s2r, L::mul(fn, L::add(a_re_tau, b_re_pi)));
    s.s2i = L::add(s.s2i, L::mul(fn, L::add(a_im_tau, b_im_pi)));
    const F v1r = L::mul(fn, L::sub(a_re_pi, b_re_tau));
    const F v1i = L::mul(fn, L::sub(a_im_pi, b_im_tau));
    const F v2r = L::mul(fn, L::sub(b_re_pi, a_re_tau));
    const F v2i = L::mul(fn, L::sub(b_im_pi, a_im_tau));
    if constexpr (kAlphaPositive) {
        s.u1r = L::add(s.u1r, v1r);
        s.u1i = L::add(s.u1i, v1i);
        s.u2r = L::add(s.u2r, v2r);
        s.u2i = L::add(s.u2i, v2i);
    } else {
        s.u1r = L::sub(s.u1r, v1r);
        s.u1i = L::sub(s.u1i, v1i);
        s.u2r = L::sub(s.u2r, v2r);
        s.u2i = L::sub(s.u2i, v2i);
    }
}

// Term n for K vectors: tau_n, then the sums, then pi_{n+1}. The K vectors
// are independent, so their dependent chains (pi_n to pi_{n+1} runs through
// a division) overlap in the pipeline.
template <class L, int K, bool kAlphaPositive>
inline void term_for_vectors(const TermCoefficients& c, AngularState<L> (&a)[K], VectorSums<L> (&s)[K])
{
    using D = typename L::D;
    const D n = L::splat(c.n);
    const D n_plus_1 = L::splat(c.n_plus_1);
    const D two_n_plus_1 = L::splat(c.two_n_plus_1);
    const D inv_n = L::splat(c.inv_n);
    for (int k = 0; k < K; ++k) {
        const D mu_pi = L::mul(a[k].mu, a[k].pi);
        const D t2 = L::mul(n_plus_1, a[k].pi_prev);
        const typename L::F tau = L::narrow(L::sub(L::mul(n, mu_pi), t2));
        const typename L::F pi_next = L::narrow(L::div_by_order(L::sub(L::mul(two_n_plus_1, mu_pi), t2), n, inv_n));
        add_term<L, kAlphaPositive>(c, a[k].pi_f, tau, s[k]);
        a[k].pi_prev = a[k].pi;
        a[k].pi_f = pi_next;
        a[k].pi = L::widen(pi_next);
    }
}

// Sums every term for the `count` direct angles first ... first+count-1,
// count at most K * L::width, and writes their S1, S2 and those of their
// supplements (the 90-degree angle, its own supplement, only once). Lanes
// past count run on a copy of the last angle and are not written.
template <class L, int K>
void sum_vectors(const AngleSums& task, std::uint32_t first, std::uint32_t count)
{
    constexpr int W = L::width;
    float mu[K * W];
    for (std::uint32_t lane = 0; lane < static_cast<std::uint32_t>(K * W); ++lane) {
        mu[lane] = task.mu[first + (lane < count ? lane : 0)];
    }
    const typename L::F zero = L::splat(0.0f);
    const typename L::F one = L::splat(1.0f);
    AngularState<L> a[K];
    VectorSums<L> s[K];
    for (int k = 0; k < K; ++k) {
        a[k] = AngularState<L>{L::widen(L::load(mu + k * W)), L::widen(zero), L::widen(one), one};
        s[k] = VectorSums<L>{zero, zero, zero, zero, zero, zero, zero, zero};
    }
    long n = 1;
    for (; n + 1 <= task.nstop; n += 2) {
        term_for_vectors<L, K, true>(task.terms[n], a, s);
        term_for_vectors<L, K, false>(task.terms[n + 1], a, s);
    }
    if (n <= task.nstop) {
        term_for_vectors<L, K, true>(task.terms[n], a, s);
    }

    const std::uint32_t nang = task.nang;
    for (int k = 0; k < K; ++k) {
        float out[8][W];
        const typename L::F* sums[8] = {&s[k].s1r, &s[k].s1i, &s[k].s2r, &s[k].s2i,
                                        &s[k].u1r, &s[k].u1i, &s[k].u2r, &s[k].u2i};
        for (int q = 0; q < 8; ++q) {
            L::store(out[q], *sums[q]);
        }
        for (int l = 0; l < W; ++l) {
            const std::uint32_t lane = static_cast<std::uint32_t>(k * W + l);
            if (lane >= count) {
                return;
            }
            const std::uint32_t j = first + lane;
            task.s1[j] = Complex(out[0][l], out[1][l]);
            task.s2[j] = Complex(out[2][l], out[3][l]);
            if (j != nang) {
                task.s1[2 * nang - j] = Complex(out[4][l], out[5][l]);
                task.s2[2 * nang - j] = Complex(out[6][l], out[7][l]);
            }
        }
    }
}

// The last fewer than K * L::width angles: as few vectors of L as cover
// them, the last one padded, or one padded vector of the narrower lanes
// Narrow when they fit in it.
template <class L, int K, class Narrow>
void sum_remainder(const AngleSums& task, std::uint32_t first, std::uint32_t left)
{
    constexpr std::uint32_t W = L::width;
    if constexpr (K > 1) {
        if (left > (K - 1) * W) {
            sum_vectors<L, K>(task, first, left);
        } else {
            sum_remainder<L, K - 1, Narrow>(task, first, left);
        }
    } else if (left <= static_cast<std::uint32_t>(Narrow::width)) {
        sum_vectors<Narrow, 1>(task, first, left);
    } else {
        sum_vectors<L, 1>(task, first, left);
    }
}

// Groups of K vectors of L, then the remainder.
template <class L, int K, class Narrow>
void sum_all_angles(const AngleSums& task)
{
    constexpr std::uint32_t group = K * L::width;
    std::uint32_t j = 1;
    for (; j + group - 1 <= task.nang; j += group) {
        sum_vectors<L, K>(task, j, group);
    }
    if (j <= task.nang) {
        sum_remainder<L, K, Narrow>(task, j, task.nang - j + 1);
    }
}

}  // namespace
}  // namespace quenlite

#endif
