// The choice of sphere-lane kernel and grid sums: the lanes of the code path.
// Compiled for the baseline instruction set.
#include "grid_sums.h"
#include "lane_group.h"

namespace quenlite {
namespace batch {

// Maps a code path to its vector widths and kernels through four parallel switches that keep no
// state. Callers size their data by a width function and then run the kernel for the same path, so
// each pair must agree. Without QUENLITE_BATCH_X86_LANES every path falls to the scalar default.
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

// GridTable lays out its blocks with this width and grid_sums strides them by V::width, so a
// mismatch would read the wrong angles.
int grid_width(CodePath path)
{
    switch (path) {
#if defined(QUENLITE_BATCH_X86_LANES)
    case CodePath::avx512:
        // Equals kMaxGridWidth, the size of fill_block's per-angle arrays; a wider block would
        // overrun them.
        return 16;
    case CodePath::avx2:
        return 8;
    case CodePath::sse2:
        return 4;
#endif
    default:
        return 1;
    }
}

void run_grid_sums(CodePath path, const GridSums& task)
{
    switch (path) {
#if defined(QUENLITE_BATCH_X86_LANES)
    case CodePath::avx512:
        grid_sums_avx512(task);
        return;
    case CodePath::avx2:
        grid_sums_avx2(task);
        return;
    case CodePath::sse2:
        grid_sums_sse2(task);
        return;
#endif
    default:
        grid_sums_scalar(task);
        return;
    }
}

}  // namespace batch
}  // namespace quenlite
