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
    long top = 0;
    for (int l = 0; l < count; ++l) {
        const SeriesRequest& req = *reqs[l];
        const RiccatiBessel rb = start_riccati_bessel(req.x);
        group.sphere[l] = LaneSphere{req.x,         req.m.re,      req.m.im,     req.y.re,
                                     req.y.im,      req.nstop,     req.nstart,   rb.psi_prev2,
                                     rb.psi_prev,   rb.chi_prev2,  rb.chi_prev,  rb.psi_prev_f};
        group.terms[l] = reserve_array<TermCoefficients>(scratch.lane_terms[l], std::size_t(req.nstop) + 1);
        top = req.nstart > top ? req.nstart : top;
        if (group.terms[l] == nullptr) {
            return false;
        }
    }
    group.table = reserve_array<float>(scratch.lane_table, 2 * std::size_t(width) * (std::size_t(top) + 1));
    if (group.table == nullptr) {
        return false;
    }
    run_lane_group(path, group);
    // A sphere whose coefficients the float angle sums cannot take (none
    // of ordinary size) needs its terms after all: the group runs again,
    // writing them, with the same bits.
    bool all_safe = true;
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

namespace {

// The largest angular table a worker keeps, in floats (8 MB); a grid and
// sphere needing more are summed by the core's kernels, which form the
// angular functions themselves, with the same bits.
constexpr std::size_t kMaxGridFloats = std::size_t{1} << 21;

// Fills a table of GridAngular's layout for orders 1 ... orders: pi_n and
// tau_n of each direct angle as the core's angle kernels carry them, the
// recurrences in double, tau_n = n (mu pi_n) - (n+1) pi_{n-1} and
// pi_{n+1} = ((2n+1) (mu pi_n) - (n+1) pi_{n-1}) / n correctly rounded, each
// rounded to float and pi_{n+1} carried on as that float, from pi_0 = 0,
// pi_1 = 1. The angles advance together, order by order, so that their
// independent recurrences overlap; state holds three doubles per lane.
void fill_grid_angular(const float* mu, std::uint32_t nang, int width, long orders, double* state, float* table)
{
    const std::size_t lanes = (std::size_t{nang} + width - 1) / width * width;
    double* mu_of = state;
    double* pi_prev = state + lanes;
    double* pi = state + 2 * lanes;
    for (std::size_t i = 0; i < lanes; ++i) {
        mu_of[i] = mu[i + 1 <= nang ? i + 1 : nang];
        pi_prev[i] = 0.0;
        pi[i] = 1.0;
    }
    const std::size_t block_stride = std::size_t(orders) * 2 * width;
    for (long n = 1; n <= orders; ++n) {
        const double en = static_cast<double>(n);
        float* row = table + std::size_t(n - 1) * 2 * width;
        for (std::size_t i = 0; i < lanes; ++i) {
            float* at = row + i / width * block_stride + i % width;
            const double mu_pi = mu_of[i] * pi[i];
            const double t2 = (en + 1.0) * pi_prev[i];
            at[0] = to_float(pi[i]);
            at[width] = to_float(en * mu_pi - t2);
            pi_prev[i] = pi[i];
            pi[i] = to_float(((2.0 * en + 1.0) * mu_pi - t2) / en);
        }
    }
}

// The worker's angular table of the grid mu[1 ... nang] for at least nstop
// orders, formed anew (for twice the orders it held, so that growing
// spheres rebuild it rarely) when it holds fewer or another path's blocks;
// false when it would be too large or storage is missing.
bool grid_angular(CodePath path, const float* mu, std::uint32_t nang, long nstop, SphereScratch& scratch,
                  GridAngular* out)
{
    const int width = grid_width(path);
    const std::size_t per_order = (std::size_t{nang} + width - 1) / width * 2 * width;
    if (scratch.grid_orders < nstop || scratch.grid_block != width) {
        long orders = scratch.grid_block == width ? 2 * scratch.grid_orders : 0;
        scratch.grid_orders = 0;
        orders = orders > nstop ? orders : nstop;
        if (per_order * std::size_t(orders) > kMaxGridFloats) {
            orders = nstop;
        }
        if (per_order * std::size_t(orders) > kMaxGridFloats) {
            return false;
        }
        float* table = reserve_array<float>(scratch.grid_angular, per_order * std::size_t(orders));
        double* state = reserve_array<double>(scratch.grid_recurrence, per_order / 2 * 3);
        if (table == nullptr || state == nullptr) {
            return false;
        }
        fill_grid_angular(mu, nang, width, orders, state, table);
        scratch.grid_orders = orders;
        scratch.grid_block = width;
    }
    *out = GridAngular{static_cast<const float*>(scratch.grid_angular.data()), scratch.grid_orders, nang, width};
    return true;
}

}  // namespace

bool sphere_on_grid(const SeriesRequest& req, CodePath path, const SeriesTerms& terms, SphereScratch& scratch,
                    GridResult* out)
{
    const std::uint32_t nang = req.nang;
    CSingle* s1 = reserve_array<CSingle>(scratch.angles, 4 * std::size_t{nang});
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
        if (!series_literal(req, series_out)) {
            return false;
        }
        *out = r;
        return true;
    }
    // Every sphere of a call has the same grid: its cosines are formed
    // once per worker.
    if (scratch.grid_nang != nang) {
        const float dtheta = angle_step(nang);
        for (std::uint32_t j = 1; j <= nang; ++j) {
            mu[j] = grid_cosine(j, dtheta);
        }
        scratch.grid_nang = nang;
        scratch.grid_orders = 0;
    }
    GridAngular grid;
    if (grid_angular(path, mu, nang, terms.nstop, scratch, &grid)) {
        run_grid_sums(path, GridSums{terms.terms, terms.nstop, grid, s1, s2});
    } else {
        sum_angles(path, AngleSums{terms.terms, terms.nstop, mu, nang, s1, s2});
    }
    normalise(req.x, s1[1], s1[2 * nang - 1], terms.qsca_sum, terms.gsca_sum, &r.qext, &r.qsca, &r.qback, &r.g);
    *out = r;
    return true;
}

GridResult efficiencies_from_end_sums(const SeriesRequest& /*req*/, const SeriesTerms& terms)
{
    return GridResult{terms.qext, terms.qsca, terms.qback, terms.g, nullptr, nullptr};
}

}  // namespace batch
}  // namespace quenlite
