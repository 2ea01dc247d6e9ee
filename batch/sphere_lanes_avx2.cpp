// Spheres in two registers of four double lanes, AVX2; the grid sums in eight float lanes.
#include "double_lanes_avx2.h"
#include "grid_lanes.h"
#include "paired_lanes.h"
#include "sphere_lanes.h"

namespace quenlite {
namespace batch {

void lane_group_avx2(LaneGroup& group) { lane_group<PairedLanes<Avx2DoubleLanes>>(group); }

void grid_sums_avx2(const GridSums& task) { grid_sums<Avx2FloatLanes>(task); }

}  // namespace batch
}  // namespace quenlite
