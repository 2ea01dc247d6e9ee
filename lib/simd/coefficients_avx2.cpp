// The coefficients four orders at a time, AVX2.
#include "simd/coefficient_lanes.h"
#include "simd/double_lanes_avx2.h"

namespace quenlite {

void coefficient_group_avx2(const OrderArrays& a, long n) { lane_group<Avx2DoubleLanes>(a, n); }

}  // namespace quenlite
