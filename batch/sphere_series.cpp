#include "sphere_series.h"

#include "series/series_paths.h"
#include "series/sphere_check.h"
#include "simd/dispatch.h"
#include "status_codes.h"

#include <cstddef>

namespace quenlite {
namespace batch {

int accept_sphere(float x, CSingle m, std::uint32_t nang, SeriesRequest* req)
{
    SphereCounts sc;
    const SphereStatus status = check_sphere(x, m, &sc);
    if (status != SphereStatus::accepted) {
        return status_code(status);
    }
    *req = SeriesRequest{x, m, sc.y, nang, static_cast<long>(sc.counts.nstop), static_cast<long>(sc.counts.nstart)};
    return 0;
}

bool sphere_terms(const SeriesRequest& req, CodePath path, SphereScratch& scratch, SeriesTerms* out)
{
    CSingle* d = reserve_array<CSingle>(scratch.table, std::size_t(req.nstart) + 1);
    TermCoefficients* terms = reserve_array<TermCoefficients>(scratch.terms, std::size_t(req.nstop) + 1);
    if (d == nullptr || terms == nullptr) {
        return false;
    }
    if (path == CodePath::literal) {
        log_derivatives_literal(req.y, req.nstart, d);
    } else {
        log_derivatives_fast(req.y, req.nstart, d, [](long) {});
    }
    out->terms = terms;
    out->nstop = req.nstop;
    out->lane_safe = compute_coefficients(req, d, terms, &out->qsca_sum, &out->gsca_sum);
    return true;
}

bool sphere_on_grid(const SeriesRequest& req, CodePath path, const SeriesTerms& terms, SphereScratch& scratch,
                    GridResult* out)
{
    const std::uint32_t nang = req.nang;
    CSingle* s1 = reserve_array<CSingle>(scratch.angles, 4 * std::size_t{nang});
    float* mu = reserve_array<float>(scratch.grid, std::size_t{nang} + 1);
    if (s1 == nullptr || mu == nullptr) {
        return false;
    }
    CSingle* s2 = s1 + 2 * std::size_t{nang};
    GridResult r{0.0f, 0.0f, 0.0f, 0.0f, s1, s2};
    const SeriesOutputs series_out{s1, s2, &r.qext, &r.qsca, &r.qback, &r.g};
    // The reference path sums everything itself, and so do coefficients
    // too large for the float lanes, exactly as mie routes them.
    if (path == CodePath::literal || !terms.lane_safe) {
        if (!series_literal(req, series_out)) {
            return false;
        }
        *out = r;
        return true;
    }
    const float dtheta = angle_step(nang);
    for (std::uint32_t j = 1; j <= nang; ++j) {
        mu[j] = grid_cosine(j, dtheta);
    }
    sum_angles(path, AngleSums{terms.terms, terms.nstop, mu, nang, s1, s2});
    normalise(req.x, s1[1], s1[2 * nang - 1], terms.qsca_sum, terms.gsca_sum, &r.qext, &r.qsca, &r.qback, &r.g);
    *out = r;
    return true;
}

}  // namespace batch
}  // namespace quenlite
