// Spheres in two double lanes, SSE2.
#include "double_lanes_sse2.h"
#include "sphere_lanes.h"

namespace quenlite {
namespace batch {

void lane_group_sse2(LaneGroup& group) { lane_group<Sse2DoubleLanes>(group); }

}  // namespace batch
}  // namespace quenlite
