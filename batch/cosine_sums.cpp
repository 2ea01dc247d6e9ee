// S1 = sum f_n (a_n pi_n + b_n tau_n) and S2 = sum f_n (a_n tau_n + b_n pi_n),
// f_n = (2n+1)/(n(n+1)), at cosines given in double. The angular functions
// run upward in n,
//   tau_n = n mu pi_n - (n+1) pi_{n-1},
//   pi_{n+1} = ((2n+1) mu pi_n - (n+1) pi_{n-1}) / n,
// from pi_0 = 0, pi_1 = 1; the recurrence is stable upward for |mu| <= 1,
// and in double its rounding stays near 1e-16 relative to max |pi_n| over
// the term limit. Summing in double as well leaves the float coefficients
// as the only single-precision error, so S comes out as accurate as a_n
// and b_n are, at any angle: near 0 and 180 degrees, where float cosines
// are 6e-8 apart (0.02 degrees at 0 degrees), the double cosine still
// tells neighbouring angles apart.
#include "cosine_sums.h"

#include "series/order_factors.h"

namespace quenlite {
namespace batch {

namespace {

// Cosines in flight at once: the arrays of one block fit in L1 and the
// inner loop over them vectorises without reordering any sum.
constexpr long kBlock = 64;

// What order n brings to the sums, in double: the homogeneous series' float
// coefficients widen exactly, and f_n is the same double either way.
struct OrderTerm {
    double ar, ai, br, bi, fn, n, n_plus_1, two_n_plus_1;
};

inline OrderTerm order_term(const TermCoefficients* terms, long n)
{
    const TermCoefficients& c = terms[n];
    return OrderTerm{c.ar, c.ai, c.br, c.bi, kOrderFactors.at[n].fn, c.n, c.n_plus_1, c.two_n_plus_1};
}

inline OrderTerm order_term(const DoubleTerm* terms, long n)
{
    const DoubleTerm& c = terms[n];
    const double en = static_cast<double>(n);
    return OrderTerm{c.ar, c.ai, c.br, c.bi, term_factor(en), en, en + 1.0, 2.0 * en + 1.0};
}

template <class Term>
void sum_block(const Term* terms, long nstop, const double* mu, long count, const CosineRow& row, long offset)
{
    double pi_prev[kBlock], pi[kBlock];
    double s1r[kBlock], s1i[kBlock], s2r[kBlock], s2i[kBlock];
    for (long j = 0; j < count; ++j) {
        pi_prev[j] = 0.0;
        pi[j] = 1.0;
        s1r[j] = s1i[j] = s2r[j] = s2i[j] = 0.0;
    }
    for (long n = 1; n <= nstop; ++n) {
        const OrderTerm c = order_term(terms, n);
        const double fn = c.fn;
        const double ar = c.ar, ai = c.ai, br = c.br, bi = c.bi;
        for (long j = 0; j < count; ++j) {
            const double mu_pi = mu[j] * pi[j];
            const double t2 = c.n_plus_1 * pi_prev[j];
            const double tau = c.n * mu_pi - t2;
            const double p = pi[j];
            s1r[j] += fn * (ar * p + br * tau);
            s1i[j] += fn * (ai * p + bi * tau);
            s2r[j] += fn * (ar * tau + br * p);
            s2i[j] += fn * (ai * tau + bi * p);
            pi_prev[j] = p;
            pi[j] = (c.two_n_plus_1 * mu_pi - t2) / c.n;
        }
    }
    for (long j = 0; j < count; ++j) {
        row.s1_re[offset + j] = static_cast<float>(s1r[j]);
        row.s1_im[offset + j] = static_cast<float>(s1i[j]);
        row.s2_re[offset + j] = static_cast<float>(s2r[j]);
        row.s2_im[offset + j] = static_cast<float>(s2i[j]);
    }
}

template <class Term>
void sum_blocks(const Term* terms, long nstop, const double* mu, long nmu, const CosineRow& row)
{
    for (long first = 0; first < nmu; first += kBlock) {
        const long count = nmu - first < kBlock ? nmu - first : kBlock;
        sum_block(terms, nstop, mu + first, count, row, first);
    }
}

}  // namespace

void sum_at_cosines(const TermCoefficients* terms, long nstop, const double* mu, long nmu, const CosineRow& row)
{
    sum_blocks(terms, nstop, mu, nmu, row);
}

void sum_at_cosines(const DoubleTerm* terms, long nstop, const double* mu, long nmu, const CosineRow& row)
{
    sum_blocks(terms, nstop, mu, nmu, row);
}

}  // namespace batch
}  // namespace quenlite
