#include "gauss_legendre.h"

#include "elementary.h"

namespace quenlite {
namespace population {

namespace {

constexpr double kPi = 0x1.921fb54442d18p+1;  // 3.14159265358979311600

// Four nodes in flight at once, in the compiler's generic vectors:
// lane-wise IEEE operations, the same bits in every build.
typedef double Lanes __attribute__((vector_size(32)));

// P_n and P_{n-1} at four cosines by the upward recurrence
// P_{k+1} = ((2k+1)/(k+1)) mu P_k - (k/(k+1)) P_{k-1}, stable for |mu| <= 1,
// with the two factors of each degree tabulated once per rule.
void legendre_pair(long n, const double* up, const double* down, const double* cosines, Lanes* pn, Lanes* pn1)
{
    const Lanes mu = {cosines[0], cosines[1], cosines[2], cosines[3]};
    Lanes p0 = {1.0, 1.0, 1.0, 1.0};
    Lanes p1 = mu;
    for (long k = 1; k < n; ++k) {
        const Lanes p2 = up[k] * mu * p1 - down[k] * p0;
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
    Buffer<double> up, down;
    if (!mu.resize(std::size_t(half)) || !w.resize(std::size_t(half)) || !sin2.resize(std::size_t(half)) ||
        !up.resize(std::size_t(order)) || !down.resize(std::size_t(order))) {
        return false;
    }
    for (long k = 1; k < order; ++k) {
        up[std::size_t(k)] = double(2 * k + 1) / double(k + 1);
        down[std::size_t(k)] = double(k) / double(k + 1);
    }
    const double n = double(order);
    for (long first = 0; first < half; first += 4) {
        // The asymptotic first guess theta_i = pi (4i + 3) / (4n + 2), with
        // its first correction (n - 1)/(8 n^3) cot theta_i; the lanes past
        // the rule's half repeat its last node and are dropped.
        double theta[4], c[4], s[4];
        bool done[4];
        for (int l = 0; l < 4; ++l) {
            const long i = first + l < half ? first + l : half - 1;
            const double t0 = kPi * double(4 * i + 3) / (4.0 * n + 2.0);
            theta[l] = t0 + (n - 1.0) / (8.0 * n * n * n) * cos_d(t0) / sin_d(t0);
            c[l] = cos_d(theta[l]);
            s[l] = sin_d(theta[l]);
            done[l] = false;
        }
        // Newton in theta: d/dtheta P_n(cos theta) = -sin theta P_n'(mu),
        // with sin^2 theta P_n'(mu) = n (P_{n-1} - mu P_n). From the
        // corrected guess two or three steps reach a step below 1e-17 of the
        // angle, which ends a lane; then the node is evaluated once more so
        // that mu, P_n and P_{n-1} belong to its final theta.
        Lanes pn, pn1;
        for (int step = 0; step < 10 && !(done[0] && done[1] && done[2] && done[3]); ++step) {
            legendre_pair(order, up.data(), down.data(), c, &pn, &pn1);
            for (int l = 0; l < 4; ++l) {
                if (done[l]) {
                    continue;
                }
                const double delta = pn[l] * s[l] / (n * (pn1[l] - c[l] * pn[l]));
                theta[l] += delta;
                c[l] = cos_d(theta[l]);
                s[l] = sin_d(theta[l]);
                done[l] = delta < 1e-17 * theta[l] && delta > -1e-17 * theta[l];
            }
        }
        legendre_pair(order, up.data(), down.data(), c, &pn, &pn1);
        for (int l = 0; l < 4 && first + l < half; ++l) {
            const std::size_t i = std::size_t(first + l);
            const double d = n * (pn1[l] - c[l] * pn[l]);  // sin^2 theta P_n'(mu)
            mu[i] = c[l];
            sin2[i] = s[l] * s[l];
            w[i] = 2.0 * s[l] * s[l] / (d * d);
        }
    }
    return true;
}

}  // namespace population
}  // namespace quenlite
