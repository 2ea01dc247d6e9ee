// Spheres in eight double lanes, AVX-512F; the grid sums in sixteen float lanes.
#include "double_lanes_avx512.h"
#include "grid_lanes.h"
#include "sphere_lanes.h"

namespace quenlite {
namespace batch {

void lane_group_avx512(LaneGroup& group) { lane_group<Avx512DoubleLanes>(group); }

void grid_sums_avx512(const GridSums& task) { grid_sums<Avx512FloatLanes>(task); }

}  // namespace batch
}  // namespace quenlite
