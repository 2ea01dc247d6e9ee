// One sphere of a batch, from the core's pieces: the acceptance decision of
// sphere_check, the logarithmic-derivative table and the coefficients of
// the fast path, and the core's angle sums, so that every result is the
// bits mie gives.
#ifndef QUENLITE_BATCH_SPHERE_SERIES_H
#define QUENLITE_BATCH_SPHERE_SERIES_H

#include "grid_table.h"
#include "lane_group.h"
#include "limits_and_paths.h"
#include "scratch.h"
#include "series/angle_sums.h"
#include "series/series_terms.h"

#include <cstdint>

namespace quenlite {
namespace batch {

// The QUENLITE_ status of sphere (x, m); for an accepted one, req is
// filled for a grid of nang angles.
int accept_sphere(float x, CSingle m, std::uint32_t nang, SeriesRequest* req);

// The storage one worker reuses from sphere to sphere.
struct SphereScratch {
    GrowingBuffer table;   // D_1 ... D_nstart
    GrowingBuffer terms;   // the coefficients, 1 ... nstop
    GrowingBuffer grid;    // the grid's cosines, 1 ... grid_nang
    std::uint32_t grid_nang = 0;  // 0 until the grid is formed
    GrowingBuffer angles;  // S1 and S2 on the grid, 1 ... 2*nang-1 each
    // For a group of spheres in lanes: the interleaved tables, and each
    // lane's terms as the kernel writes them.
    GrowingBuffer lane_table;
    GrowingBuffer lane_terms[kMaxLanes];
};

// a_n, b_n and f_n of an accepted request and the unnormalised sums of qsca
// and gsca, as the series that mie sums forms them.
struct SeriesTerms {
    const TermCoefficients* terms;  // indexed 1 ... nstop
    long nstop;
    float qsca_sum;
    float gsca_sum;
    bool lane_safe;  // whether the vector angle sums may take them
    // Set instead of terms (which is then null) for a lane-safe sphere of
    // an efficiencies-only call: its four efficiencies, as sphere_on_grid
    // would give them.
    bool end_sums;
    float qext, qsca, qback, g;
};

// Computes the terms into scratch; false when storage is missing.
bool sphere_terms(const SeriesRequest& req, CodePath path, SphereScratch& scratch, SeriesTerms* out);

// The terms of count <= lane_width(path) accepted requests at once, in
// the lanes of path (not literal), into out[0 ... count-1], each in its own
// scratch storage; false when storage is missing. With efficiencies_only,
// a lane-safe sphere gets its end-direction sums instead of its terms.
bool lane_terms(CodePath path, const SeriesRequest* const* reqs, int count, bool efficiencies_only,
                SphereScratch& scratch, SeriesTerms* out);

// The four efficiencies, and S1 and S2 at grid indices 1 ... 2*req.nang-1
// (scratch storage, valid until the next call with the same scratch), of a
// request whose terms were just computed with the same scratch, from the
// call's shared angular table where it holds enough orders. false when
// storage is missing; nothing of out is written then.
struct GridResult {
    float qext, qsca, qback, g;
    const CSingle* s1;
    const CSingle* s2;
};
bool sphere_on_grid(const SeriesRequest& req, CodePath path, const SeriesTerms& terms, GridTable& table,
                    SphereScratch& scratch, GridResult* out);

// The four efficiencies of terms with end_sums (no amplitudes: s1 and s2
// are null).
GridResult efficiencies_from_end_sums(const SeriesRequest& req, const SeriesTerms& terms);

}  // namespace batch
}  // namespace quenlite

#endif
