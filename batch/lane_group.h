// Several spheres in the lanes of one vector: the logarithmic-derivative
// chain, the Riccati-Bessel recurrences, the coefficients a_n and b_n and
// the efficiency sums of up to eight spheres at once. A sphere's own chain
// is a string of dependent divisions that leaves the divider idle most of
// the time; several independent chains fill it. Each lane performs exactly
// the operations of the single-sphere code for its own sphere, so every
// bit is that of mie.
//
// This header is what the baseline code sees; the kernels themselves are
// built per instruction set (simd/sphere_lanes_*.cpp) and called through
// run_lane_group once the path is known to be available.
#ifndef QUENLITE_BATCH_LANE_GROUP_H
#define QUENLITE_BATCH_LANE_GROUP_H

#include "limits_and_paths.h"
#include "series/angle_sums.h"
#include "series/order_factors.h"

#include <cstddef>

namespace quenlite {
namespace batch {

constexpr int kMaxLanes = 8;

// One accepted sphere of a group, as its SeriesRequest and the start of
// its Riccati-Bessel recurrences give it.
struct LaneSphere {
    float x;
    float m_re, m_im;
    float y_re, y_im;  // m*x
    long nstop;
    long nstart;
    double psi_prev2, psi_prev;  // psi_{-1}, psi_0
    float chi_prev2, chi_prev;   // chi_{-1}, chi_0
    float psi_prev_f;            // psi_0 rounded to float
};

struct LaneGroup {
    int count;  // spheres in the group, 1 ... lane width
    LaneSphere sphere[kMaxLanes];
    // Out: lane l's terms[l][n], n = 1 ... nstop, as the angle sums take
    // them (not written when end_sums); its unnormalised qsca and gsca
    // sums; and whether every a_n, b_n part lies within
    // kLaneSafeCoefficient, the condition under which the core's float
    // angle sums may take them.
    TermCoefficients* terms[kMaxLanes];
    float qsca_sum[kMaxLanes];
    float gsca_sum[kMaxLanes];
    bool lane_safe[kMaxLanes];
    // In: whether to form the end-direction sums below instead of writing
    // the coefficients.
    bool end_sums;
    // Out, only when end_sums: lane l's four efficiencies as normalise
    // forms them from its sums and S1 at 0 and 180 degrees as the core's
    // angle sums form them on the grid (mie's when lane_safe).
    float qext[kMaxLanes];
    float qsca[kMaxLanes];
    float qback[kMaxLanes];
    float g[kMaxLanes];
    // Scratch: 2 * width * (largest nstart + 1) floats, the lanes'
    // logarithmic-derivative tables interleaved.
    float* table;
    // kOrderFactors.at, handed in so that the kernels reference no
    // library-wide symbol.
    const OrderFactors* factors;
};

void lane_group_scalar(LaneGroup& group);
void lane_group_sse2(LaneGroup& group);
void lane_group_avx2(LaneGroup& group);
void lane_group_avx512(LaneGroup& group);

// Spheres per group on path (scalar, sse2, avx2 or avx512; literal has no
// lane kernel and gets 1).
int lane_width(CodePath path);

// The kernel of path, which must be available.
void run_lane_group(CodePath path, LaneGroup& group);

}  // namespace batch
}  // namespace quenlite

#endif
