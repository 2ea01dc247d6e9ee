// The choice of the layered series' lanes: those of the code path, the
// AVX2 lanes on the AVX-512 path (the series is bound by the divider,
// which the wider registers do not widen). Compiled for the baseline
// instruction set.
#include "layered_group.h"

namespace quenlite {
namespace batch {

int layered_lane_width(CodePath path)
{
    switch (path) {
#if defined(QUENLITE_BATCH_X86_LANES)
    case CodePath::avx512:
    case CodePath::avx2:
        return 8;
    case CodePath::sse2:
        return 4;
#endif
    default:
        return 1;
    }
}

void run_layered_stage([[maybe_unused]] CodePath path, [[maybe_unused]] LayeredGroup& group,
                       [[maybe_unused]] LayeredStage stage)
{
#if defined(QUENLITE_BATCH_X86_LANES)
    if (path == CodePath::avx2 || path == CodePath::avx512) {
        layered_stage_avx2(group, stage);
    } else if (path == CodePath::sse2) {
        layered_stage_sse2(group, stage);
    }
#endif
}

}  // namespace batch
}  // namespace quenlite
