// Spheres in one double lane: the scalar path; the grid sums in one float lane.
#include "double_lanes_scalar.h"
#include "grid_lanes.h"
#include "sphere_lanes.h"

namespace quenlite {
namespace batch {

void lane_group_scalar(LaneGroup& group) { lane_group<ScalarDoubleLanes>(group); }

void grid_sums_scalar(const GridSums& task) { grid_sums<ScalarFloatLanes>(task); }

}  // namespace batch
}  // namespace quenlite
