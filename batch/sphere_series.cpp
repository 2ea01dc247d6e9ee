/*
 * Carries spheres from raw input to efficiencies and amplitudes. A request filled by accept_sphere
 * goes to sphere_terms alone, or to lane_terms with others, and the SeriesTerms that come back go
 * to sphere_on_grid, or to efficiencies_from_end_sums when end_sums is set. Coefficients, cosines
 * and amplitudes live in the worker's SphereScratch, and the results only point into it, so they
 * must be used before the same scratch is filled again.
 */
#include "sphere_series.h"

#include "grid_sums.h"
#include "series/order_factors.h"
#include "series/series_paths.h"
#include "series/sphere_check.h"
#include "simd/dispatch.h"
#include "status_codes.h"

#include <cstddef>

namespace quenlite {
namespace batch {

// On a rejection *req is left untouched, so the caller must look at the returned code before using
// it.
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
    // Orders count from 1 and element 0 is spare, hence the + 1: nstop = 12 takes 13 elements.
    CSingle* d = reserve_array<CSingle>(scratch.table, std::size_t(req.nstart) + 1);
    TermCoefficients* terms = reserve_array<TermCoefficients>(scratch.terms, std::size_t(req.nstop) + 1);
    if (d == nullptr || terms == nullptr) {
        return false;
    }
    if (path == CodePath::literal) {
        log_derivatives_literal(req.y, req.nstart, d);
    } else {
        // The fast routine also takes a callable with a long argument; nothing is wanted from it
        // here, so it is empty.
        log_derivatives_fast(req.y, req.nstart, d, [](long) {});
    }
    out->terms = terms;
    out->nstop = req.nstop;
    out->lane_safe = compute_coefficients(req, d, terms, &out->qsca_sum, &out->gsca_sum);
    // The four efficiency fields stay unwritten on this path, so readers must test end_sums first.
    out->end_sums = false;
    return true;
}

bool lane_terms(CodePath path, const SeriesRequest* const* reqs, int count, bool efficiencies_only,
                SphereScratch& scratch, SeriesTerms* out)
{
    const int width = lane_width(path);
    LaneGroup group;
    group.count = count;
    group.end_sums = efficiencies_only;
    group.factors = kOrderFactors.at;
    // The lanes share one table, so it must reach the largest nstart of the group.
    long top = 0;
    for (int l = 0; l < count; ++l) {
        const SeriesRequest& req = *reqs[l];
        const RiccatiBessel rb = start_riccati_bessel(req.x);
        group.sphere[l] = LaneSphere{req.x,         req.m.re,      req.m.im,     req.y.re,
                                     req.y.im,      req.nstop,     req.nstart,   rb.psi_prev2,
                                     rb.psi_prev,   rb.chi_prev2,  rb.chi_prev,  rb.psi_prev_f};
        // Reserved even for efficiencies only, because a second run may have to write the terms.
        group.terms[l] = reserve_array<TermCoefficients>(scratch.lane_terms[l], std::size_t(req.nstop) + 1);
        top = req.nstart > top ? req.nstart : top;
        if (group.terms[l] == nullptr) {
            return false;
        }
    }
    // Two floats per lane and order: width 4 and top 100 give 2 * 4 * 101 = 808. The full width
    // counts, even when fewer spheres fill the group.
    group.table = reserve_array<float>(scratch.lane_table, 2 * std::size_t(width) * (std::size_t(top) + 1));
    if (group.table == nullptr) {
        return false;
    }
    run_lane_group(path, group);
    // A sphere whose coefficients the float angle sums cannot take (none
    // of ordinary size) needs its terms after all: the group runs again,
    // writing them, with the same bits.
    bool all_safe = true;
    // Without efficiencies_only the loop does not run and all_safe stays true, since the first run
    // already wrote the terms.
    for (int l = 0; efficiencies_only && l < count; ++l) {
        all_safe = all_safe && group.lane_safe[l];
    }
    if (!all_safe) {
        group.end_sums = false;
        run_lane_group(path, group);
        group.end_sums = true;
    }
    for (int l = 0; l < count; ++l) {
        const long nstop = reqs[l]->nstop;
        // Decided sphere by sphere, even after a second run: lane-safe ones still hand over
        // efficiencies and null terms, the others their coefficients.
        if (efficiencies_only && group.lane_safe[l]) {
            out[l] = SeriesTerms{nullptr,           nstop, group.qsca_sum[l], group.gsca_sum[l], true, true,
                                 group.qext[l],     group.qsca[l],    group.qback[l],    group.g[l]};
            continue;
        }
        out[l] = SeriesTerms{group.terms[l], nstop, group.qsca_sum[l], group.gsca_sum[l], group.lane_safe[l],
                             false, 0.0f, 0.0f, 0.0f, 0.0f};
    }
    return true;
}

bool sphere_on_grid(const SeriesRequest& req, CodePath path, const SeriesTerms& terms, GridTable& table,
                    SphereScratch& scratch, GridResult* out)
{
    const std::uint32_t nang = req.nang;
    // One block holds both amplitudes, S1 in the first half and S2 from 2 * nang on. For nang = 3
    // that is 12 elements with s2 = s1 + 6, each using indices 1 to 5.
    CSingle* s1 = reserve_array<CSingle>(scratch.angles, 4 * std::size_t{nang});
    // Remembered so that a move of the buffer can be noticed after the reservation.
    const void* const held = scratch.grid.data();
    float* mu = reserve_array<float>(scratch.grid, std::size_t{nang} + 1);
    if (s1 == nullptr || mu == nullptr) {
        scratch.grid_nang = 0;
        return false;
    }
    if (mu != held) {
        scratch.grid_nang = 0;  // new storage: the cosines are gone
    }
    CSingle* s2 = s1 + 2 * std::size_t{nang};
    GridResult r{0.0f, 0.0f, 0.0f, 0.0f, s1, s2};
    const SeriesOutputs series_out{s1, s2, &r.qext, &r.qsca, &r.qback, &r.g};
    // The reference path sums everything itself, and so do coefficients
    // too large for the float lanes, exactly as mie routes them.
    if (path == CodePath::literal || !terms.lane_safe) {
        // Fills the amplitudes and the four efficiencies straight from the request; the
        // coefficients in terms are not used.
        if (!series_literal(req, series_out)) {
            return false;
        }
        *out = r;
        return true;
    }
    GridAngular grid;
    if (table.for_sphere(terms.nstop, &grid)) {
        run_grid_sums(path, GridSums{terms.terms, terms.nstop, grid, s1, s2});
    } else {
        // Only spheres beyond the shared table come here, to the core's
        // kernels; every sphere of a call has the same grid, so its
        // cosines are formed once per worker, when the first such sphere
        // needs them.
        if (scratch.grid_nang != nang) {
            const float dtheta = angle_step(nang);
            for (std::uint32_t j = 1; j <= nang; ++j) {
                mu[j] = grid_cosine(j, dtheta);
            }
            scratch.grid_nang = nang;
        }
        sum_angles(path, AngleSums{terms.terms, terms.nstop, mu, nang, s1, s2});
    }
    // Index 1 is the forward direction and 2 * nang - 1 the backward one (5 for nang = 3), so both
    // angle sums must be complete before this.
    normalise(req.x, s1[1], s1[2 * nang - 1], terms.qsca_sum, terms.gsca_sum, &r.qext, &r.qsca, &r.qback, &r.g);
    *out = r;
    return true;
}

// Only copies, so terms must have end_sums set: lane_terms puts zeros in these fields for its
// other spheres.
GridResult efficiencies_from_end_sums(const SeriesRequest& /*req*/, const SeriesTerms& terms)
{
    return GridResult{terms.qext, terms.qsca, terms.qback, terms.g, nullptr, nullptr};
}

}  // namespace batch
}  // namespace quenlite
