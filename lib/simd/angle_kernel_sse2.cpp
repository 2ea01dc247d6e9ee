// The angle sums on four float lanes, three vectors in flight.
#include "simd/angle_kernel.h"
#include "simd/lanes_sse2.h"

namespace quenlite {

void sum_angles_sse2(const AngleSums& task) { sum_all_angles<Sse2Lanes, 3, Sse2Lanes>(task); }

}  // namespace quenlite
