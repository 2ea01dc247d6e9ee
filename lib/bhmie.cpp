// Mie series for a homogeneous sphere in single precision.
//
// Method. With y = m*x, the coefficients a_n and b_n are formed from the
// logarithmic derivative D_n(y) = psi_n'(y)/psi_n(y) and the Riccati-Bessel
// functions psi_n(x) and chi_n(x):
//
//   a_n = ((D_n/m + n/x) psi_n - psi_{n-1}) / ((D_n/m + n/x) xi_n - xi_{n-1})
//   b_n = ((m D_n + n/x) psi_n - psi_{n-1}) / ((m D_n + n/x) xi_n - xi_{n-1})
//
// with xi_n = psi_n - i chi_n. D_n is computed by downward recurrence,
// which is stable for every complex y: the upward direction amplifies the
// error as soon as n exceeds |y|. psi_n and chi_n run upward from n = -1;
// that direction is stable for chi, and psi is carried in double so that
// its slow loss of accuracy above n = x stays harmless over the nstop
// terms summed. The angular functions pi_n and tau_n run upward in n at
// each mu = cos(theta); the supplementary angle 180 - theta reuses them
// through pi_n(-mu) = (-1)^(n-1) pi_n(mu) and tau_n(-mu) = (-1)^n tau_n(mu).
//
// Precision. Every quantity has a storage precision, noted at its
// declaration; each expression is evaluated in double and rounded once when
// it is stored. The running sums (qsca, gsca and the S1, S2 elements) are
// stored in float after every addition, and all complex arithmetic goes
// through the CSingle operations, so the order of operations written here
// is part of the result.
#include "bhmie.h"

#include "term_counts.h"

#include <cfloat>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>

static_assert(FLT_EVAL_METHOD == 0, "excess precision would change the rounding points");

namespace quenlite {

namespace {

float to_float(double v) { return static_cast<float>(v); }

CSingle real(float v) { return Complex(v, 0.0f); }

// Working storage of one call, sized by the request: the angle tables
// indexed 1 ... nang and the logarithmic-derivative table indexed
// 1 ... table_top. Index 0 of each is never touched.
struct Workspace {
    void* block;
    float* mu;       // cos(theta_j), float
    float* pi_prev;  // pi_{n-1}(mu_j), float
    float* pi_cur;   // pi_n(mu_j), float
    CSingle* d;      // D_k(y)
};

bool obtain_workspace(std::uint32_t nang, long table_top, Workspace* w)
{
    const std::size_t angles = std::size_t{nang} + 1;
    const std::size_t floats = 3 * angles;
    const std::size_t bytes = floats * sizeof(float) + (std::size_t(table_top) + 1) * sizeof(CSingle);
    void* block = std::malloc(bytes);
    if (block == nullptr) {
        return false;
    }
    float* f = static_cast<float*>(block);
    *w = Workspace{block, f, f + angles, f + 2 * angles, reinterpret_cast<CSingle*>(f + floats)};
    return true;
}

// D_k = e/y - 1/(D_{k+1} + e/y) with e = k + 1, from D_top = 0 down to D_1.
// The quotient e/y is formed twice, as the recurrence is written.
void fill_log_derivatives(CSingle y, long top, CSingle* d)
{
    d[top] = Complex(0.0f, 0.0f);
    for (long k = top - 1; k >= 1; --k) {
        const float e = static_cast<float>(k + 1);
        d[k] = Csub(Cdiv(real(e), y), Cdiv(real(1.0f), Cadd(d[k + 1], Cdiv(real(e), y))));
    }
}

// One term's contribution f_n * (a_n * p + b_n * t) to an amplitude sum, the
// real factors entering as complex values through the general product.
CSingle amplitude_term(CSingle fn, CSingle an, CSingle bn, float p, float t)
{
    return Cmul(fn, Cadd(Cmul(an, real(p)), Cmul(bn, real(t))));
}

// The Mie coefficient (q psi_n - psi_{n-1}) / (q xi_n - xi_{n-1}) with
// q = dm + n/x, where dm is D_n/m for a_n and m*D_n for b_n. dm is passed
// as a function so that it is formed afresh for numerator and denominator.
template <typename Dm>
CSingle mie_coefficient(Dm dm, float rn, float psi_n, float psi_prev, CSingle xi_n, CSingle xi_prev)
{
    CSingle u = dm();
    u = Cadd(u, real(rn));
    u = Cmul(u, real(psi_n));
    u = Csub(u, real(psi_prev));
    const CSingle v = Csub(Cmul(Cadd(dm(), real(rn)), xi_n), xi_prev);
    return Cdiv(u, v);
}

int clamp_to_int(double v)
{
    if (!(v <= INT_MAX)) {
        return INT_MAX;
    }
    return v < INT_MIN ? INT_MIN : static_cast<int>(v);
}

}  // namespace

bool bhmie(float x, CSingle m, std::uint32_t nang, CSingle* s1, CSingle* s2, float* qext,
           float* qsca, float* qback, float* gsca)
{
    if (nang > MXNANG) {
        std::printf(" STOP '***Error: NANG > MXNANG in bhmie");
        return false;
    }
    if (nang < 2) {
        std::printf(" Error: NANG < 2 in bhmie \n");
        return false;
    }
    if (!(x > 0.0f) || std::isinf(x)) {
        std::printf(" Error: X not positive and finite in bhmie \n");
        return false;
    }
    if (!std::isfinite(m.re) || !std::isfinite(m.im)) {
        std::printf(" Error: M not finite in bhmie \n");
        return false;
    }

    const float P = to_float(4.0 * std::atan(1.0));  // pi, float
    const double xd = x;
    const CSingle y = Cmul(real(x), m);

    const TermCounts tc = term_counts(x, y);
    // An overflowing m*x can make ymod, and so nmx, not-a-number: such a
    // count is rejected with the others.
    if (!(tc.nmx <= NMXX)) {
        std::printf(" x, nmx, nmxx, cxref %f %i %i  \n ", xd, clamp_to_int(tc.nmx), int{NMXX});
        std::printf(" xstop nstop ymod %f %i %f \n", double{tc.xstop}, clamp_to_int(tc.nstop),
                    double{tc.ymod});
        std::printf(" Error: NMX > NMXX= %i \n", int{NMXX});
        return false;
    }
    // The counts are now small integers.
    const long nstart = static_cast<long>(tc.nstart);
    const long nstop = static_cast<long>(tc.nstop);

    Workspace w;
    if (!obtain_workspace(nang, nstart, &w)) {
        return false;
    }

    const float dtheta = to_float(0.5 * P / (nang - 1.0));  // radians, float
    for (std::uint32_t j = 1; j <= nang; ++j) {
        w.mu[j] = to_float(std::cos((j - 1.0) * dtheta));
    }

    fill_log_derivatives(y, nstart, w.d);

    for (std::uint32_t j = 1; j <= nang; ++j) {
        w.pi_prev[j] = 0.0f;
        w.pi_cur[j] = 1.0f;
    }
    const std::uint32_t last = 2 * nang - 1;
    for (std::uint32_t k = 1; k <= last; ++k) {
        s1[k] = Complex(0.0f, 0.0f);
        s2[k] = Complex(0.0f, 0.0f);
    }

    double psi_prev2 = std::cos(xd);         // psi_{n-2}, double
    double psi_prev = std::sin(xd);          // psi_{n-1}, double
    float chi_prev2 = to_float(-std::sin(xd));  // chi_{n-2}, float
    float chi_prev = to_float(std::cos(xd));    // chi_{n-1}, float
    float psi_prev_f = to_float(psi_prev);      // psi_{n-1} rounded, float
    CSingle xi_prev = Complex(psi_prev_f, -chi_prev);
    CSingle an{};
    CSingle bn{};
    CSingle an_prev{};
    CSingle bn_prev{};
    *qsca = 0.0f;
    *gsca = 0.0f;

    for (long n = 1; n <= nstop; ++n) {
        const double en = static_cast<double>(n);
        const double fn = (2.0 * en + 1.0) / (en * (en + 1.0));  // double
        const double psi = (2.0 * en - 1.0) * psi_prev / xd - psi_prev2;
        const float psi_f = to_float(psi);
        const float chi = to_float((2.0 * en - 1.0) * chi_prev / xd - chi_prev2);
        const CSingle xi = Complex(psi_f, -chi);
        if (n > 1) {
            an_prev = an;
            bn_prev = bn;
        }
        const float rn = to_float(en / xd);
        const CSingle dn = w.d[n];
        an = mie_coefficient([&] { return Cdiv(dn, m); }, rn, psi_f, psi_prev_f, xi, xi_prev);
        bn = mie_coefficient([&] { return Cmul(m, dn); }, rn, psi_f, psi_prev_f, xi, xi_prev);

        const double abs_a = Cabs(an);
        const double abs_b = Cabs(bn);
        const float aa = to_float(abs_a * abs_a);
        *qsca = to_float(*qsca + (2.0 * en + 1.0) * (aa + abs_b * abs_b));
        *gsca = to_float(*gsca + fn * (double{an.re} * bn.re + double{an.im} * bn.im));
        if (n > 1) {
            *gsca = to_float(*gsca + ((en - 1.0) * (en + 1.0) / en) *
                                         (double{an_prev.re} * an.re + double{an_prev.im} * an.im +
                                          double{bn_prev.re} * bn.re + double{bn_prev.im} * bn.im));
        }

        const CSingle fn_c = real(to_float(fn));
        // (-1)^(n-1) and (-1)^n, exactly.
        const float alpha = (n % 2 == 1) ? 1.0f : -1.0f;
        const float beta = -alpha;
        for (std::uint32_t j = 1; j <= nang; ++j) {
            const std::uint32_t jj = 2 * nang - j;
            const float pi = w.pi_cur[j];
            const float tau = to_float(en * w.mu[j] * pi - (en + 1.0) * w.pi_prev[j]);
            s1[j] = Cadd(s1[j], amplitude_term(fn_c, an, bn, pi, tau));
            s2[j] = Cadd(s2[j], amplitude_term(fn_c, an, bn, tau, pi));
            if (j != jj) {
                const float p = to_float(double{alpha} * pi);
                const float t = to_float(double{beta} * tau);
                s1[jj] = Cadd(s1[jj], amplitude_term(fn_c, an, bn, p, t));
                s2[jj] = Cadd(s2[jj], amplitude_term(fn_c, an, bn, t, p));
            }
        }

        psi_prev2 = psi_prev;
        psi_prev = psi;
        psi_prev_f = psi_f;
        chi_prev2 = chi_prev;
        chi_prev = chi;
        xi_prev = Complex(psi_prev_f, -chi);

        for (std::uint32_t j = 1; j <= nang; ++j) {
            const float p = w.pi_cur[j];
            w.pi_cur[j] = to_float(((2.0 * en + 1.0) * w.mu[j] * p - (en + 1.0) * w.pi_prev[j]) / en);
            w.pi_prev[j] = p;
        }
    }

    const double x2 = xd * xd;
    *gsca = to_float(2.0 * *gsca / *qsca);
    *qsca = to_float((2.0 / x2) * *qsca);
    *qext = to_float((4.0 / x2) * s1[1].re);
    const double back = Cabs(s1[last]);
    *qback = to_float(back * ((4.0 / x2) * back));

    std::free(w.block);
    return true;
}

}  // namespace quenlite
