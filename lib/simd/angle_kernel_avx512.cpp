// The angle sums on sixteen float lanes in a single pass (its 32 registers
// hold more of the state), three vectors in flight; a
// remainder of up to four angles takes one four-lane vector, whose true
// division has the shortest latency for a chain that cannot be overlapped.
#include "simd/angle_kernel.h"
#include "simd/lanes_avx512.h"
#include "simd/lanes_sse2.h"

namespace quenlite {

void sum_angles_avx512(const AngleSums& task) { sum_all_angles<Avx512Lanes, 3, Sse2Lanes, false>(task); }

}  // namespace quenlite
