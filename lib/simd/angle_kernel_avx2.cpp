// The angle sums on eight float lanes in two passes, three vectors in flight
// through the angular recurrences; a remainder
// of up to four angles takes one four-lane vector, whose true division has
// the shortest latency for a chain that cannot be overlapped.
#include "simd/angle_kernel.h"
#include "simd/lanes_avx2.h"
#include "simd/lanes_sse2.h"

namespace quenlite {

void sum_angles_avx2(const AngleSums& task) { sum_all_angles<Avx2Lanes, 3, Sse2Lanes, true>(task); }

}  // namespace quenlite
