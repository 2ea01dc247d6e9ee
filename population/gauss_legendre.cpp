#include "gauss_legendre.h"

#include "elementary.h"

namespace quenlite {
namespace population {

namespace {

constexpr double kPi = 0x1.921fb54442d18p+1;  // 3.14159265358979311600

// P_n(mu) and P_{n-1}(mu) by the upward recurrence
// (k+1) P_{k+1} = (2k+1) mu P_k - k P_{k-1}, stable for |mu| <= 1.
void legendre_pair(long n, double mu, double* pn, double* pn1)
{
    double p0 = 1.0;
    double p1 = mu;
    for (long k = 1; k < n; ++k) {
        const double p2 = (double(2 * k + 1) * mu * p1 - double(k) * p0) / double(k + 1);
        p0 = p1;
        p1 = p2;
    }
    *pn = p1;
    *pn1 = p0;
}

}  // namespace

bool gauss_legendre_half(long order, Buffer<double>& mu, Buffer<double>& w, Buffer<double>& sin2)
{
    const long half = order / 2;
    if (!mu.resize(std::size_t(half)) || !w.resize(std::size_t(half)) || !sin2.resize(std::size_t(half))) {
        return false;
    }
    const double n = double(order);
    for (long i = 0; i < half; ++i) {
        double theta = kPi * double(4 * i + 3) / (4.0 * n + 2.0);
        double c = cos_d(theta);
        double s = sin_d(theta);
        double pn = 0.0;
        double pn1 = 0.0;
        // Newton in theta: d/dtheta P_n(cos theta) = -sin theta P_n'(mu),
        // with sin^2 theta P_n'(mu) = n (P_{n-1} - mu P_n). Converges in
        // three or four steps from the asymptotic guess; a step below
        // 1e-17 of the angle ends it, and the node is then recomputed once
        // so that mu, P_n and P_{n-1} belong to the final theta.
        for (int step = 0; step < 12; ++step) {
            legendre_pair(order, c, &pn, &pn1);
            const double derivative = n * (pn1 - c * pn) / s;  // = -dP/dtheta / (-1): sin theta P'
            const double delta = pn / derivative;
            theta += delta;
            c = cos_d(theta);
            s = sin_d(theta);
            if (delta < 1e-17 * theta && delta > -1e-17 * theta) {
                break;
            }
        }
        legendre_pair(order, c, &pn, &pn1);
        const double d = n * (pn1 - c * pn);  // sin^2 theta P_n'(mu)
        mu[std::size_t(i)] = c;
        sin2[std::size_t(i)] = s * s;
        w[std::size_t(i)] = 2.0 * s * s / (d * d);
    }
    return true;
}

}  // namespace population
}  // namespace quenlite
