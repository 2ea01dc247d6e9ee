// Spheres in eight double lanes, AVX-512F.
#include "double_lanes_avx512.h"
#include "sphere_lanes.h"

namespace quenlite {
namespace batch {

void lane_group_avx512(LaneGroup& group) { lane_group<Avx512DoubleLanes>(group); }

}  // namespace batch
}  // namespace quenlite
