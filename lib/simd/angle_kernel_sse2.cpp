// The angle sums on four float lanes in two passes, four vectors in flight
// through the angular recurrences.
#include "simd/angle_kernel.h"
#include "simd/lanes_sse2.h"

namespace quenlite {

void sum_angles_sse2(const AngleSums& task) { sum_all_angles<Sse2Lanes, 4, Sse2Lanes, true>(task); }

}  // namespace quenlite
