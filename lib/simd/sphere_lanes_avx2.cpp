// The batch library's sphere lanes in two registers of four double lanes,
// AVX2; its grid sums in eight float lanes. Built into the batch engine,
// as sphere_lanes_sse2.cpp says.
#include "grid_lanes.h"
#include "paired_lanes.h"
#include "simd/double_lanes_avx2.h"
#include "simd/lanes_avx2.h"
#include "sphere_lanes.h"

namespace quenlite {
namespace batch {

void lane_group_avx2(LaneGroup& group) { lane_group<PairedLanes<Avx2DoubleLanes>>(group); }

void grid_sums_avx2(const GridSums& task) { grid_sums<Avx2Lanes>(task); }

}  // namespace batch
}  // namespace quenlite
