// The layered series' stages in two registers of two double lanes, SSE2;
// its grid sums in two double lanes.
// Built into the batch engine (batch/), as sphere_lanes_sse2.cpp says.
#include "layered_grid_lanes.h"
#include "layered_lanes.h"
#include "paired_lanes.h"
#include "simd/double_lanes_sse2.h"

namespace quenlite {
namespace batch {

void layered_stage_sse2(LayeredGroup& group, LayeredStage stage)
{
    using L = PairedLanes<Sse2DoubleLanes>;
    layered_stage<L, LaneDivision<L>>(group, stage);
}

void layered_grid_sums_sse2(const LayeredGridSums& task) { layered_grid_sums<Sse2DoubleLanes>(task); }

}  // namespace batch
}  // namespace quenlite
