// The batch library's sphere lanes in eight double lanes, AVX-512F; its
// grid sums in sixteen float lanes. Built into the batch engine, as
// sphere_lanes_sse2.cpp says.
#include "grid_lanes.h"
#include "simd/double_lanes_avx512.h"
#include "simd/lanes_avx512.h"
#include "sphere_lanes.h"

namespace quenlite {
namespace batch {

void lane_group_avx512(LaneGroup& group) { lane_group<Avx512DoubleLanes>(group); }

void grid_sums_avx512(const GridSums& task) { grid_sums<Avx512Lanes>(task); }

}  // namespace batch
}  // namespace quenlite
