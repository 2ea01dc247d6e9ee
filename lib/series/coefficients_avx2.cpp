// The coefficients four orders at a time, AVX2.
#include "series/coefficient_lanes.h"
#include "series/order_lanes_avx2.h"

namespace quenlite {

void coefficient_group_avx2(const OrderArrays& a, long n) { lane_group<Avx2OrderLanes>(a, n); }

}  // namespace quenlite
