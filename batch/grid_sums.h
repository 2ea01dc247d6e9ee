// The amplitude sums of one sphere on a call's grid, from the grid's
// angular functions tabulated once per call instead of once per sphere.
// pi_n and tau_n at a direct angle depend on its cosine and n alone, so
// every sphere of a call needs the same values; the core's angle kernels
// form them anew for each sphere, and that is about half their work. This
// header is what the baseline code sees; the sums are built per
// instruction set (sphere_lanes_*.cpp) and called through run_grid_sums.
#ifndef QUENLITE_BATCH_GRID_SUMS_H
#define QUENLITE_BATCH_GRID_SUMS_H

#include "limits_and_paths.h"
#include "series/angle_sums.h"

#include <cstdint>

namespace quenlite {
namespace batch {

// The grid's pi_n and tau_n as floats, as the core's angle kernels form
// and round them, for n = 1 ... orders at the direct angles 1 ... nang, in
// blocks of width adjacent angles (the last block padded with the last
// angle): block v, order n holds pi_n of its width angles at
// angular + (v orders + n - 1) 2 width, then their tau_n.
struct GridAngular {
    const float* angular;
    long orders;
    std::uint32_t nang;
    int width;
};

// S1 and S2 of one sphere at grid indices 1 ... 2*nang-1 from its terms
// 1 ... nstop (nstop <= grid.orders), with the float operations of the
// core's angle kernels in the same order: the same bits.
struct GridSums {
    const TermCoefficients* terms;
    long nstop;
    GridAngular grid;
    CSingle* s1;
    CSingle* s2;
};

void grid_sums_scalar(const GridSums& task);
void grid_sums_sse2(const GridSums& task);
void grid_sums_avx2(const GridSums& task);
void grid_sums_avx512(const GridSums& task);

// Angles per block on path (not literal).
int grid_width(CodePath path);

// The sums of path, which must be available.
void run_grid_sums(CodePath path, const GridSums& task);

}  // namespace batch
}  // namespace quenlite

#endif
