// The sums of grid_sums.h written once against a float-lane type V
// (simd/lanes_*.h) and instantiated per instruction set by the
// simd/sphere_lanes_*.cpp units, in an anonymous namespace for the reason
// sphere_lanes.h gives.
//
// Why they give the bits of the core's angle kernels: each lane is one
// direct angle, and each term goes into its eight sums through the
// kernels' own add_term, in the same order of terms, on the same pi_n and
// tau_n floats (tabulated with the kernels' double operations, see
// fill_block in grid_table.cpp) and the same coefficients; the
// running sums start at +0 as theirs do. Only the schedule differs: one
// vector of angles runs through every term before the next.
#ifndef QUENLITE_BATCH_GRID_LANES_H
#define QUENLITE_BATCH_GRID_LANES_H

#include "grid_sums.h"
#include "simd/angle_kernel.h"

namespace quenlite {
namespace batch {
namespace {

template <class V>
void grid_sums(const GridSums& task)
{
    using F = typename V::F;
    constexpr int W = V::width;
    const GridAngular& grid = task.grid;
    const std::uint32_t nang = grid.nang;
    const F zero = V::splat(0.0f);
    for (std::uint32_t first = 1; first <= nang; first += W) {
        const float* block = grid.angular + (first - 1) / W * grid.orders * 2 * W;
        VectorSums<V> s{zero, zero, zero, zero, zero, zero, zero, zero};
        long n = 1;
        for (; n + 1 <= task.nstop; n += 2) {
            const float* at = block + (n - 1) * 2 * W;
            add_term<V, true>(task.terms[n], V::load(at), V::load(at + W), s);
            add_term<V, false>(task.terms[n + 1], V::load(at + 2 * W), V::load(at + 3 * W), s);
        }
        if (n <= task.nstop) {
            const float* at = block + (n - 1) * 2 * W;
            add_term<V, true>(task.terms[n], V::load(at), V::load(at + W), s);
        }
        float out[8][W];
        const F* sums[8] = {&s.s1r, &s.s1i, &s.s2r, &s.s2i, &s.u1r, &s.u1i, &s.u2r, &s.u2i};
        for (int q = 0; q < 8; ++q) {
            V::store(out[q], *sums[q]);
        }
        for (int l = 0; l < W && first + l <= nang; ++l) {
            const std::uint32_t j = first + static_cast<std::uint32_t>(l);
            task.s1[j] = CSingle{out[0][l], out[1][l]};
            task.s2[j] = CSingle{out[2][l], out[3][l]};
            if (j != nang) {
                task.s1[2 * nang - j] = CSingle{out[4][l], out[5][l]};
                task.s2[2 * nang - j] = CSingle{out[6][l], out[7][l]};
            }
        }
    }
}

}  // namespace
}  // namespace batch
}  // namespace quenlite

#endif
