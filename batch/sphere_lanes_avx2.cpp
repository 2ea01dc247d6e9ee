// Spheres in two registers of four double lanes, AVX2.
#include "double_lanes_avx2.h"
#include "paired_lanes.h"
#include "sphere_lanes.h"

namespace quenlite {
namespace batch {

void lane_group_avx2(LaneGroup& group) { lane_group<PairedLanes<Avx2DoubleLanes>>(group); }

}  // namespace batch
}  // namespace quenlite
