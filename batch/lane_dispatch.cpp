// The choice of sphere-lane kernel: the double lanes of the code path.
// Compiled for the baseline instruction set.
#include "lane_group.h"

namespace quenlite {
namespace batch {

int lane_width(CodePath path)
{
    switch (path) {
#if defined(QUENLITE_BATCH_X86_LANES)
    case CodePath::avx512:
        return 8;
    case CodePath::avx2:
        return 8;
    case CodePath::sse2:
        return 2;
#endif
    default:
        return 1;
    }
}

void run_lane_group(CodePath path, LaneGroup& group)
{
    switch (path) {
#if defined(QUENLITE_BATCH_X86_LANES)
    case CodePath::avx512:
        lane_group_avx512(group);
        return;
    case CodePath::avx2:
        lane_group_avx2(group);
        return;
    case CodePath::sse2:
        lane_group_sse2(group);
        return;
#endif
    default:
        lane_group_scalar(group);
        return;
    }
}

}  // namespace batch
}  // namespace quenlite
