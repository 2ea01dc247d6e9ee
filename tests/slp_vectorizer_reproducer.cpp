// Why the library is built with -fno-tree-slp-vectorize under GCC: the
// smallest form of the one-lane angle sums found to be miscompiled by GCC
// 12's basic-block (SLP) vectorizer.
//
//   g++ -std=c++17 -O3 -ffp-contract=off tests/slp_vectorizer_reproducer.cpp && ./a.out
//
// sums the same series terms for four independent angles at once (as the
// one-lane kernel keeps four angles in flight to fill the pipeline) and for
// each angle alone. Every operation is a correctly rounded float or double
// operation on one angle's own values, so both must give the same bits;
// the program prints how many of 2000 random cases differ and exits with 1
// if any does. With GCC 12.2 at -O3 most of them differ; with
// -fno-tree-slp-vectorize, at -O2, with -fno-tree-vectorize, or with clang
// none does. The difference needs the alternating sign of the
// supplementary-angle sums (added for odd orders, subtracted for even):
// with every order added, the vectorized code is right.
//
// Built with the tests (not run by them: its result is the compiler's), so
// that it keeps compiling; when a GCC release gives 0 here, the flag can go.
#include <cstdio>
#include <cstring>
#include <random>

namespace {

// One series term as the angle sums see it: f_n, a_n, b_n and the orders.
struct Term {
    float fn, ar, ai, br, bi;
    double n, n_plus_1, two_n_plus_1;
};

// S1, S2 at an angle and at its supplement.
struct Sums {
    float s1r, s1i, s2r, s2i, u1r, u1i, u2r, u2i;
};

// pi_{n-1}, pi_n at mu = cos(theta), carried in double; pi_n also as float.
struct Angle {
    double mu, pi_prev, pi;
    float pi_f;
};

template <bool kAdd>
inline void add_term(const Term& c, float pi, float tau, Sums& s)
{
    const float a_re_pi = c.ar * pi, a_im_pi = c.ai * pi, a_re_tau = c.ar * tau, a_im_tau = c.ai * tau;
    const float b_re_pi = c.br * pi, b_im_pi = c.bi * pi, b_re_tau = c.br * tau, b_im_tau = c.bi * tau;
    s.s1r = s.s1r + c.fn * (a_re_pi + b_re_tau);
    s.s1i = s.s1i + c.fn * (a_im_pi + b_im_tau);
    s.s2r = s.s2r + c.fn * (a_re_tau + b_re_pi);
    s.s2i = s.s2i + c.fn * (a_im_tau + b_im_pi);
    const float v1r = c.fn * (a_re_pi - b_re_tau), v1i = c.fn * (a_im_pi - b_im_tau);
    const float v2r = c.fn * (b_re_pi - a_re_tau), v2i = c.fn * (b_im_pi - a_im_tau);
    if (kAdd) {
        s.u1r += v1r;
        s.u1i += v1i;
        s.u2r += v2r;
        s.u2i += v2i;
    } else {
        s.u1r -= v1r;
        s.u1i -= v1i;
        s.u2r -= v2r;
        s.u2i -= v2i;
    }
}

// Term n for K angles, each on its own: tau_n, the sums, then pi_{n+1}.
template <int K, bool kAdd>
inline void term_for_angles(const Term& c, Angle (&a)[K], Sums (&s)[K])
{
    for (int k = 0; k < K; ++k) {
        const double mu_pi = a[k].mu * a[k].pi;
        const double t2 = c.n_plus_1 * a[k].pi_prev;
        const float tau = static_cast<float>(c.n * mu_pi - t2);
        const float pi_next = static_cast<float>((c.two_n_plus_1 * mu_pi - t2) / c.n);
        add_term<kAdd>(c, a[k].pi_f, tau, s[k]);
        a[k].pi_prev = a[k].pi;
        a[k].pi_f = pi_next;
        a[k].pi = pi_next;
    }
}

template <int K>
__attribute__((noinline)) void sum_angles(const Term* terms, long nstop, const float* mu, Sums* out)
{
    Angle a[K];
    Sums s[K];
    for (int k = 0; k < K; ++k) {
        a[k] = Angle{mu[k], 0.0, 1.0, 1.0f};
        s[k] = Sums{};
    }
    long n = 1;
    for (; n + 1 <= nstop; n += 2) {
        term_for_angles<K, true>(terms[n], a, s);
        term_for_angles<K, false>(terms[n + 1], a, s);
    }
    if (n <= nstop) {
        term_for_angles<K, true>(terms[n], a, s);
    }
    for (int k = 0; k < K; ++k) {
        out[k] = s[k];
    }
}

}  // namespace

int main()
{
    std::mt19937 gen(1);
    std::uniform_real_distribution<float> unit(-1.0f, 1.0f);
    int differ = 0;
    for (int trial = 0; trial < 2000; ++trial) {
        const long nstop = 1 + trial % 40;
        Term terms[41];
        for (long n = 1; n <= nstop; ++n) {
            const double en = static_cast<double>(n);
            terms[n] = Term{static_cast<float>((2 * en + 1) / (en * (en + 1))), unit(gen), unit(gen), unit(gen),
                            unit(gen), en, en + 1, 2 * en + 1};
        }
        float mu[4];
        for (float& m : mu) {
            m = unit(gen);
        }
        Sums together[4], alone[4];
        sum_angles<4>(terms, nstop, mu, together);
        for (int k = 0; k < 4; ++k) {
            sum_angles<1>(terms, nstop, mu + k, alone + k);
        }
        differ += std::memcmp(together, alone, sizeof together) != 0;
    }
    std::printf("%d of 2000 cases differ between four angles at once and one at a time\n", differ);
    return differ != 0;
}
