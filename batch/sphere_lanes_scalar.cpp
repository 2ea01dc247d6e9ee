// Spheres in one double lane: the scalar path.
#include "double_lanes_scalar.h"
#include "sphere_lanes.h"

namespace quenlite {
namespace batch {

void lane_group_scalar(LaneGroup& group) { lane_group<ScalarDoubleLanes>(group); }

}  // namespace batch
}  // namespace quenlite
