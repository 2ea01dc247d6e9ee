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
//    correctly rounded in every lane type (see L::div_by_order);
//  - the two-pass form stores pi_n and tau_n as the floats the single pass
//    holds in registers, and widens pi_n back from them: the same values
//    in the same operations, only in a different schedule.
#ifndef QUENLITE_ANGLE_KERNEL_H
#define QUENLITE_ANGLE_KERNEL_H

#include "series/angle_sums.h"
#include "series/series_terms.h"

#include <cstring>
#include <type_traits>

namespace quenlite {
namespace {

// Whether L writes a vector of real and imaginary parts as complex pairs
// (it then defines kPairStores): store_pairs(CSingle* p, F re, F im) to
// p[0] ... p[width-1], store_pairs_reversed to the same places with the
// lanes reversed.
template <class L, class = void>
struct has_pair_stores : std::false_type {};
template <class L>
struct has_pair_stores<L, std::void_t<decltype(L::kPairStores)>> : std::true_type {};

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

// The supplementary sum u gains v (alpha = +1) or loses it (alpha = -1).
template <class L, bool kAlphaPositive>
inline typename L::F add_signed(typename L::F u, typename L::F v)
{
    if constexpr (kAlphaPositive) {
        return L::add(u, v);
    } else {
        return L::sub(u, v);
    }
}

// Each pair of products feeds one direct sum and its supplement before the
// next pair is formed, so that few values are live besides the sums.
template <class L, bool kAlphaPositive>
inline void add_term(const TermCoefficients& c, typename L::F pi, typename L::F tau, VectorSums<L>& s)
{
    using F = typename L::F;
    const F fn = L::splat(c.fn);
    const F a_re_pi = L::mul(L::splat(c.ar), pi);
    const F b_re_tau = L::mul(L::splat(c.br), tau);
    s.s1r = L::add(s.s1r, L::mul(fn, L::add(a_re_pi, b_re_tau)));
    s.u1r = add_signed<L, kAlphaPositive>(s.u1r, L::mul(fn, L::sub(a_re_pi, b_re_tau)));
    const F a_im_pi = L::mul(L::splat(c.ai), pi);
    const F b_im_tau = L::mul(L::splat(c.bi), tau);
    s.s1i = L::add(s.s1i, L::mul(fn, L::add(a_im_pi, b_im_tau)));
    s.u1i = add_signed<L, kAlphaPositive>(s.u1i, L::mul(fn, L::sub(a_im_pi, b_im_tau)));
    const F a_re_tau = L::mul(L::splat(c.ar), tau);
    const F b_re_pi = L::mul(L::splat(c.br), pi);
    s.s2r = L::add(s.s2r, L::mul(fn, L::add(a_re_tau, b_re_pi)));
    s.u2r = add_signed<L, kAlphaPositive>(s.u2r, L::mul(fn, L::sub(b_re_pi, a_re_tau)));
    const F a_im_tau = L::mul(L::splat(c.ai), tau);
    const F b_im_pi = L::mul(L::splat(c.bi), pi);
    s.s2i = L::add(s.s2i, L::mul(fn, L::add(a_im_tau, b_im_pi)));
    s.u2i = add_signed<L, kAlphaPositive>(s.u2i, L::mul(fn, L::sub(b_im_pi, a_im_tau)));
}

// The order's constants of the angular recurrences, broadcast.
template <class L>
struct OrderLanes {
    typename L::D n, n_plus_1, two_n_plus_1, inv_n;
};

template <class L>
inline OrderLanes<L> order_lanes(const TermCoefficients& c)
{
    return OrderLanes<L>{L::splat(c.n), L::splat(c.n_plus_1), L::splat(c.two_n_plus_1), L::splat(c.inv_n)};
}

// tau_n and pi_{n+1} of one vector, in double before their rounding to float.
template <class L>
struct AngularStep {
    typename L::D tau, pi_next;
};

template <class L>
inline AngularStep<L> angular_step(const OrderLanes<L>& o, const AngularState<L>& a)
{
    const typename L::D mu_pi = L::mul(a.mu, a.pi);
    const typename L::D t2 = L::mul(o.n_plus_1, a.pi_prev);
    return AngularStep<L>{L::sub(L::mul(o.n, mu_pi), t2),
                          L::div_by_order(L::sub(L::mul(o.two_n_plus_1, mu_pi), t2), o.n, o.inv_n)};
}

// Term n for K vectors: tau_n, then the sums, then pi_{n+1}. The K vectors
// are independent, so their dependent chains (pi_n to pi_{n+1} runs through
// a division) overlap in the pipeline.
template <class L, int K, bool kAlphaPositive>
inline void term_for_vectors(const TermCoefficients& c, AngularState<L> (&a)[K], VectorSums<L> (&s)[K])
{
    const OrderLanes<L> order = order_lanes<L>(c);
    for (int k = 0; k < K; ++k) {
        const AngularStep<L> step = angular_step(order, a[k]);
        const typename L::F tau = L::narrow(step.tau);
        const typename L::F pi_next = L::narrow(step.pi_next);
        add_term<L, kAlphaPositive>(c, a[k].pi_f, tau, s[k]);
        a[k].pi_prev = a[k].pi;
        a[k].pi_f = pi_next;
        a[k].pi = L::widen(pi_next);
    }
}

// The two-pass form. Keeping the angular state and all eight running sums
// of several vectors in registers at once needs more registers than the
// instruction sets have, and the spilled sums then cost a load and a store
// per term, which bounds machines with one store port. So runs of terms go
// in two passes: the first carries the angular recurrences of K vectors
// (their dependent chains overlapping) and writes pi_n and tau_n as floats
// to a small table; the second adds each vector's terms into sums that stay
// in registers. Every lane performs the same operations on the same values
// as in the single pass, so the bits are the same.
constexpr long kTermsPerPass = 32;  // even: every run starts at an odd n

// pi_n as floats for n = first ... first+count (slot 0 carries the first
// order in from the previous run), tau_n for n = first ... first+count-1.
template <class L, int K>
struct AngularTable {
    float pi[kTermsPerPass + 1][K][L::width];
    float tau[kTermsPerPass][K][L::width];
};

// pi_{n+1} and tau_n for n = first ... first+count-1, advancing the state.
// The floats go to the table straight from the double lanes, and pi_{n+1}
// comes back widened from there: no lane is moved across a register.
template <class L, int K>
inline void angular_pass(const TermCoefficients* terms, long first, long count, AngularState<L> (&a)[K],
                         AngularTable<L, K>& table)
{
    for (long t = 0; t < count; ++t) {
        const OrderLanes<L> order = order_lanes<L>(terms[first + t]);
        for (int k = 0; k < K; ++k) {
            const AngularStep<L> step = angular_step(order, a[k]);
            L::narrow_store(table.tau[t][k], step.tau);
            L::narrow_store(table.pi[t + 1][k], step.pi_next);
            a[k].pi_prev = a[k].pi;
            a[k].pi = L::widen_load(table.pi[t + 1][k]);
        }
    }
}

// Holds the eight sums in registers at this point. Without it GCC forms the
// products of the next term before the sums of this one are complete and
// spills the sums to the stack, a load and a store each per term. An empty
// statement: it emits no instruction and changes no value.
template <class L>
inline void keep_in_registers(VectorSums<L>& s)
{
#if defined(__x86_64__) || defined(__i386__)  // "x" names an SSE register
    asm volatile("" : "+x"(s.s1r), "+x"(s.s1i), "+x"(s.s2r), "+x"(s.s2i), "+x"(s.u1r), "+x"(s.u1i), "+x"(s.u2r),
                 "+x"(s.u2i));
#else
    (void)s;
#endif
}

// Vector k's sums gain terms first ... first+count-1 (first odd).
template <class L, int K>
inline void sum_pass(const TermCoefficients* terms, long first, long count, const AngularTable<L, K>& table,
                     int k, VectorSums<L>& sums)
{
    VectorSums<L> s = sums;
    long t = 0;
    for (; t + 1 < count; t += 2) {
        add_term<L, true>(terms[first + t], L::load(table.pi[t][k]), L::load(table.tau[t][k]), s);
        keep_in_registers(s);
        add_term<L, false>(terms[first + t + 1], L::load(table.pi[t + 1][k]), L::load(table.tau[t + 1][k]), s);
        keep_in_registers(s);
    }
    if (t < count) {
        add_term<L, true>(terms[first + t], L::load(table.pi[t][k]), L::load(table.tau[t][k]), s);
    }
    sums = s;
}

// Sums every term for the `count` direct angles first ... first+count-1,
// count at most K * L::width, and writes their S1, S2 and those of their
// supplements (the 90-degree angle, its own supplement, only once). Lanes
// past count run on a copy of the last angle and are not written.
template <class L, int K, bool kTwoPass>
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
    if constexpr (kTwoPass) {
        AngularTable<L, K> table;
        for (int k = 0; k < K; ++k) {
            L::store(table.pi[0][k], one);
        }
        for (long n = 1; n <= task.nstop; n += kTermsPerPass) {
            const long count = task.nstop - n + 1 < kTermsPerPass ? task.nstop - n + 1 : kTermsPerPass;
            angular_pass<L, K>(task.terms, n, count, a, table);
            for (int k = 0; k < K; ++k) {
                sum_pass<L, K>(task.terms, n, count, table, k, s[k]);
            }
            std::memcpy(table.pi[0], table.pi[count], sizeof table.pi[0]);
        }
    } else {
        long n = 1;
        for (; n + 1 <= task.nstop; n += 2) {
            term_for_vectors<L, K, true>(task.terms[n], a, s);
            term_for_vectors<L, K, false>(task.terms[n + 1], a, s);
        }
        if (n <= task.nstop) {
            term_for_vectors<L, K, true>(task.terms[n], a, s);
        }
    }

    const std::uint32_t nang = task.nang;
    for (int k = 0; k < K; ++k) {
        const std::uint32_t first_k = first + static_cast<std::uint32_t>(k * W);
        if constexpr (has_pair_stores<L>::value) {
            // A whole vector below the 90-degree angle: its S1 and S2 go out
            // as complex pairs, its supplements' in reversed lane order.
            if (static_cast<std::uint32_t>((k + 1) * W) <= count && first_k + W - 1 < nang) {
                L::store_pairs(task.s1 + first_k, s[k].s1r, s[k].s1i);
                L::store_pairs(task.s2 + first_k, s[k].s2r, s[k].s2i);
                L::store_pairs_reversed(task.s1 + (2 * nang - first_k - (W - 1)), s[k].u1r, s[k].u1i);
                L::store_pairs_reversed(task.s2 + (2 * nang - first_k - (W - 1)), s[k].u2r, s[k].u2i);
                continue;
            }
        }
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
template <class L, int K, class Narrow, bool kTwoPass>
void sum_remainder(const AngleSums& task, std::uint32_t first, std::uint32_t left)
{
    constexpr std::uint32_t W = L::width;
    if constexpr (K > 1) {
        if (left > (K - 1) * W) {
            sum_vectors<L, K, kTwoPass>(task, first, left);
        } else {
            sum_remainder<L, K - 1, Narrow, kTwoPass>(task, first, left);
        }
    } else if (left <= static_cast<std::uint32_t>(Narrow::width)) {
        sum_vectors<Narrow, 1, kTwoPass>(task, first, left);
    } else {
        sum_vectors<L, 1, kTwoPass>(task, first, left);
    }
}

// Groups of K vectors of L, then the remainder; kTwoPass chooses the
// two-pass form over the single pass that keeps everything in flight.
template <class L, int K, class Narrow, bool kTwoPass>
void sum_all_angles(const AngleSums& task)
{
    constexpr std::uint32_t group = K * L::width;
    std::uint32_t j = 1;
    for (; j + group - 1 <= task.nang; j += group) {
        sum_vectors<L, K, kTwoPass>(task, j, group);
    }
    if (j <= task.nang) {
        sum_remainder<L, K, Narrow, kTwoPass>(task, j, task.nang - j + 1);
    }
}

}  // namespace
}  // namespace quenlite

#endif
