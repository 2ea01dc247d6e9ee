// Several layered spheres in the lanes of one vector: the chains of
// logarithmic derivatives, the upward recurrences, the joins at the
// interfaces, the coefficients and the efficiency sums of up to eight
// spheres at once, one stage (the core, a shell, the surface) at a time.
// The recurrences are strings of dependent divisions; the lanes of several
// spheres fill the divider that one sphere leaves idle.
//
// The baseline code (layered_series.cpp) forms each stage's starting
// values per sphere and reads the results; the stages themselves are built
// per instruction set (simd/layered_lanes_*.cpp) and entered through
// run_layered_stage once the path is known to be available.
#ifndef QUENLITE_BATCH_LAYERED_GROUP_H
#define QUENLITE_BATCH_LAYERED_GROUP_H

#include "cosine_sums.h"
#include "limits_and_paths.h"

namespace quenlite {
namespace batch {

constexpr int kMaxLayeredLanes = 8;

enum class LayeredStage { core, shell, surface };

// Doubles per order of a group's state: D1 at the layer's outer and inner
// arguments and H^a, H^b, each as its real and its imaginary parts of every
// lane, in that order.
constexpr int kLayeredStateSlots = 8;

struct LayeredGroup {
    int width;  // lanes of the kernel; lanes past the group's spheres copy lane 0
    long rows;  // orders 0 ... rows-1 of the state (the largest nstop + 1)
    double* state;  // rows * kLayeredStateSlots * width doubles
    // Each lane's series length, and the stage's starting values: for the
    // core, the chain start and 1/z of z = m_1 x_1 in [0]; for a shell l,
    // those of z1 = m_l x_l in [0] and of z2 = m_l x_{l-1} in [1], P_0 of
    // both, Q_0 in q, m_l in m and m_{l-1} in m_inner; for the surface, the
    // start and 1/x in [0] (real), P_0(x), R_0(x) in q, m_L in m and 1/m_L
    // in m_inner.
    double nstop[kMaxLayeredLanes];
    double start[2][kMaxLayeredLanes];
    double inv_re[2][kMaxLayeredLanes], inv_im[2][kMaxLayeredLanes];
    double p_re[2][kMaxLayeredLanes], p_im[2][kMaxLayeredLanes];
    double q_re[kMaxLayeredLanes], q_im[kMaxLayeredLanes];
    double m_re[kMaxLayeredLanes], m_im[kMaxLayeredLanes];
    double m_inner_re[kMaxLayeredLanes], m_inner_im[kMaxLayeredLanes];
    // The surface writes lane l's a_n and b_n to terms[l][n], n = 1 ...
    // rows-1, where terms[l] is not null, and the unnormalised sums of
    // qext, qsca, g qsca and the backscattering amplitude to the arrays
    // below, over n = 1 ... nstop.
    DoubleTerm* terms[kMaxLayeredLanes];
    double ext[kMaxLayeredLanes], sca[kMaxLayeredLanes], asym[kMaxLayeredLanes];
    double back_re[kMaxLayeredLanes], back_im[kMaxLayeredLanes];
    // Zero while a lane's quotients have stayed in the plain ranges of
    // double_complex.h; set by any stage once one leaves them, and the
    // sphere is then computed again by the scalar code, which takes the
    // scaled quotients where the lanes would have lost digits.
    double trouble[kMaxLayeredLanes];
};

void layered_stage_sse2(LayeredGroup& group, LayeredStage stage);
void layered_stage_avx2(LayeredGroup& group, LayeredStage stage);

// Lanes per group on path; 1 for the scalar and literal paths, which
// compute one sphere at a time with the scalar code.
int layered_lane_width(CodePath path);

// The stage in the lanes of path, whose width is above 1.
void run_layered_stage(CodePath path, LayeredGroup& group, LayeredStage stage);

}  // namespace batch
}  // namespace quenlite

#endif
