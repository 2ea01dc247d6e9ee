// The batch library's sphere lanes in two double lanes, SSE2; its grid sums
// in four float lanes. Built into the batch engine (batch/), whose kernels
// these units instantiate: like every unit compiled for an instruction set
// of its own, they live here.
#include "grid_lanes.h"
#include "simd/double_lanes_sse2.h"
#include "simd/lanes_sse2.h"
#include "sphere_lanes.h"

namespace quenlite {
namespace batch {

void lane_group_sse2(LaneGroup& group) { lane_group<Sse2DoubleLanes>(group); }

void grid_sums_sse2(const GridSums& task) { grid_sums<Sse2Lanes>(task); }

}  // namespace batch
}  // namespace quenlite
