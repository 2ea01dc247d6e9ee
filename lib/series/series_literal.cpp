// The reference path: the Mie series exactly as its definition reads, one
// angle and one term at a time, every real factor entering the amplitude
// sums as a complex value through the general complex product. The fast
// paths must reproduce its bits; the tests compare the two.
#include "series/series_paths.h"

#include <cstdlib>

namespace quenlite {

namespace {

// One term's contribution f_n * (a_n * p + b_n * t) to an amplitude sum.
CSingle amplitude_term(CSingle fn, CSingle an, CSingle bn, float p, float t)
{
    return Cmul(fn, Cadd(Cmul(an, as_complex(p)), Cmul(bn, as_complex(t))));
}

}  // namespace

void log_derivatives_literal(CSingle y, long top, CSingle* d)
{
    d[top] = Complex(0.0f, 0.0f);
    for (long k = top - 1; k >= 1; --k) {
        const CSingle ey = order_over_y(k, y);
        d[k] = Csub(order_over_y(k, y), Cdiv(as_complex(1.0f), recurrence_denominator(Cadd(d[k + 1], ey), ey)));
    }
}

bool series_literal(const SeriesRequest& req, const SeriesOutputs& out)
{
    const std::uint32_t nang = req.nang;
    // Working storage sized by the request; index 0 of each table is unused.
    const std::size_t angles = std::size_t{nang} + 1;
    void* block = std::malloc(3 * angles * sizeof(float) + (std::size_t(req.nstart) + 1) * sizeof(CSingle));
    if (block == nullptr) {
        return false;
    }
    float* mu = static_cast<float*>(block);  // cos(theta_j)
    float* pi_prev = mu + angles;            // pi_{n-1}(mu_j)
    float* pi_cur = pi_prev + angles;        // pi_n(mu_j)
    CSingle* d = reinterpret_cast<CSingle*>(pi_cur + angles);

    const float dtheta = angle_step(nang);
    for (std::uint32_t j = 1; j <= nang; ++j) {
        mu[j] = grid_cosine(j, dtheta);
    }

    log_derivatives_literal(req.y, req.nstart, d);

    CSingle* s1 = out.s1;
    CSingle* s2 = out.s2;
    for (std::uint32_t j = 1; j <= nang; ++j) {
        pi_prev[j] = 0.0f;
        pi_cur[j] = 1.0f;
    }
    const std::uint32_t last = 2 * nang - 1;
    for (std::uint32_t k = 1; k <= last; ++k) {
        s1[k] = Complex(0.0f, 0.0f);
        s2[k] = Complex(0.0f, 0.0f);
    }

    RiccatiBessel rb = start_riccati_bessel(req.x);
    Coefficients c{};
    float qsca = 0.0f;
    float gsca = 0.0f;
    for (long n = 1; n <= req.nstop; ++n) {
        const CSingle dn = d[n];
        const CSingle dn_over_m[2] = {Cdiv(dn, req.m), Cdiv(dn, req.m)};
        const CSingle m_times_dn[2] = {Cmul(req.m, dn), Cmul(req.m, dn)};
        const Coefficients prev = c;
        c = next_coefficients(rb, n, req.x, dn_over_m, m_times_dn);
        const double en = static_cast<double>(n);
        add_efficiency_terms(n, term_factor(en), cross_order_factor(en), c, prev, &qsca, &gsca);

        const CSingle fn = as_complex(to_float(term_factor(en)));
        // (-1)^(n-1) and (-1)^n, exactly.
        const float alpha = (n % 2 == 1) ? 1.0f : -1.0f;
        const float beta = -alpha;
        for (std::uint32_t j = 1; j <= nang; ++j) {
            const std::uint32_t jj = 2 * nang - j;
            const float pi = pi_cur[j];
            const float tau = to_float(en * mu[j] * pi - (en + 1.0) * pi_prev[j]);
            s1[j] = Cadd(s1[j], amplitude_term(fn, c.an, c.bn, pi, tau));
            s2[j] = Cadd(s2[j], amplitude_term(fn, c.an, c.bn, tau, pi));
            if (j != jj) {
                const float p = to_float(double{alpha} * pi);
                const float t = to_float(double{beta} * tau);
                s1[jj] = Cadd(s1[jj], amplitude_term(fn, c.an, c.bn, p, t));
                s2[jj] = Cadd(s2[jj], amplitude_term(fn, c.an, c.bn, t, p));
            }
        }
        for (std::uint32_t j = 1; j <= nang; ++j) {
            const float p = pi_cur[j];
            pi_cur[j] = to_float(((2.0 * en + 1.0) * mu[j] * p - (en + 1.0) * pi_prev[j]) / en);
            pi_prev[j] = p;
        }
    }

    normalise(req.x, s1[1], s1[last], qsca, gsca, out.qext, out.qsca, out.qback, out.gsca);
    std::free(block);
    return true;
}

}  // namespace quenlite
