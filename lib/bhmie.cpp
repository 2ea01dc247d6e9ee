// Mie series for a homogeneous sphere in single precision: the checks of a
// request and the choice of code path.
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
// error as soon as n exceeds |y|. psi_n and chi_n run upward from n = -1.
// The angular functions pi_n and tau_n run upward in n at each
// mu = cos(theta); the supplementary angle 180 - theta reuses them through
// pi_n(-mu) = (-1)^(n-1) pi_n(mu) and tau_n(-mu) = (-1)^n tau_n(mu).
//
// Precision. Every quantity has a storage precision, noted at its
// declaration; each expression is evaluated in double and rounded once when
// it is stored. The running sums (qsca, gsca and the S1, S2 elements) are
// stored in float after every addition, and all complex arithmetic goes
// through the CSingle operations, so the order of operations is part of the
// result.
#include "bhmie.h"

#include "series/series_paths.h"
#include "series/sphere_check.h"
#include "simd/dispatch.h"

#include <climits>
#include <cmath>
#include <cstdio>

namespace quenlite {

namespace {

int clamp_to_int(double v)
{
    if (!(v <= INT_MAX)) {
        return INT_MAX;
    }
    return v < INT_MIN ? INT_MIN : static_cast<int>(v);
}

// Checks a request against the limits; prints the diagnostic and returns
// false for one that cannot be computed.
bool accept(float x, CSingle m, std::uint32_t nang, SeriesRequest* req)
{
    if (nang > MXNANG) {
        std::printf(" STOP '***Error: NANG > MXNANG in bhmie");
        return false;
    }
    if (nang < 2) {
        std::printf(" Error: NANG < 2 in bhmie \n");
        return false;
    }
    SphereCounts sc;
    switch (check_sphere(x, m, &sc)) {
    case SphereStatus::accepted:
        break;
    case SphereStatus::size_not_positive_finite:
        std::printf(" Error: X not positive and finite in bhmie \n");
        return false;
    case SphereStatus::index_not_finite:
        std::printf(" Error: M not finite in bhmie \n");
        return false;
    case SphereStatus::size_below_minimum:
        std::printf(" Error: X < 1e-6 in bhmie \n");
        return false;
    case SphereStatus::index_below_minimum:
        std::printf(" Error: |M| < 1e-6 in bhmie \n");
        return false;
    case SphereStatus::too_many_terms: {
        const TermCounts& tc = sc.counts;
        std::printf(" x, nmx, nmxx, cxref %f %i %i  \n ", double{x}, clamp_to_int(tc.nmx), int{NMXX});
        std::printf(" xstop nstop ymod %f %i %f \n", double{tc.xstop}, clamp_to_int(tc.nstop),
                    double{tc.ymod});
        std::printf(" Error: NMX > NMXX= %i \n", int{NMXX});
        return false;
    }
    }
    const TermCounts& tc = sc.counts;
    const CSingle y = sc.y;
    *req = SeriesRequest{x, m, y, nang, static_cast<long>(tc.nstop), static_cast<long>(tc.nstart)};
    return true;
}

}  // namespace

bool bhmie_on_path(CodePath path, float x, CSingle m, std::uint32_t nang, CSingle* s1, CSingle* s2,
                   float* qext, float* qsca, float* qback, float* gsca)
{
    if (!code_path_available(path)) {
        return false;
    }
    SeriesRequest req;
    if (!accept(x, m, nang, &req)) {
        return false;
    }
    const SeriesOutputs out{s1, s2, qext, qsca, qback, gsca};
    return path == CodePath::literal ? series_literal(req, out) : series_fast(req, out, path);
}

bool bhmie(float x, CSingle m, std::uint32_t nang, CSingle* s1, CSingle* s2, float* qext, float* qsca,
           float* qback, float* gsca)
{
    return bhmie_on_path(active_code_path(), x, m, nang, s1, s2, qext, qsca, qback, gsca);
}

}  // namespace quenlite
