// The layered series' stages in two registers of four double lanes, AVX2,
// and its grid sums in four (no fused multiply-adds: the unit is built
// without -mfma). Built into the batch engine, as sphere_lanes_sse2.cpp
// says.
#include "layered_grid_lanes.h"
#include "layered_lanes.h"
#include "paired_lanes.h"
#include "simd/double_lanes_avx2.h"

namespace quenlite {
namespace batch {

void layered_stage_avx2(LayeredGroup& group, LayeredStage stage)
{
    using L = PairedLanes<Avx2DoubleLanes>;
    layered_stage<L, LaneDivision<L>>(group, stage);
}

void layered_grid_sums_avx2(const LayeredGridSums& task) { layered_grid_sums<Avx2DoubleLanes>(task); }

}  // namespace batch
}  // namespace quenlite
