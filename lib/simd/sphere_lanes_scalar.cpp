// The batch library's sphere lanes in one double lane: the scalar path;
// its grid sums in one float lane. Built into the batch engine, beside the
// units of the wider instruction sets.
#include "grid_lanes.h"
#include "simd/double_lanes_scalar.h"
#include "simd/lanes_scalar.h"
#include "sphere_lanes.h"

namespace quenlite {
namespace batch {

void lane_group_scalar(LaneGroup& group) { lane_group<ScalarDoubleLanes>(group); }

void grid_sums_scalar(const GridSums& task) { grid_sums<ScalarLanes>(task); }

}  // namespace batch
}  // namespace quenlite
