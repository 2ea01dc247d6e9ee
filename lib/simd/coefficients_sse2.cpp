// The coefficients two orders at a time, SSE2.
#include "simd/coefficient_lanes.h"
#include "simd/double_lanes_sse2.h"

namespace quenlite {

void coefficient_group_sse2(const OrderArrays& a, long n) { lane_group<Sse2DoubleLanes>(a, n); }

}  // namespace quenlite
