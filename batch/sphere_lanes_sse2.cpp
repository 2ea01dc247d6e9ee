// Spheres in two double lanes, SSE2; the grid sums in four float lanes.
#include "double_lanes_sse2.h"
#include "grid_lanes.h"
#include "sphere_lanes.h"

namespace quenlite {
namespace batch {

void lane_group_sse2(LaneGroup& group) { lane_group<Sse2DoubleLanes>(group); }

void grid_sums_sse2(const GridSums& task) { grid_sums<Sse2FloatLanes>(task); }

}  // namespace batch
}  // namespace quenlite
