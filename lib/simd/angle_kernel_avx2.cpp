// The angle sums on eight float lanes in two passes, six vectors in flight
// through the angular recurrences (on Zen 3 three left the dependent chain
// through the division exposed: 1.10 ns per term-angle, against 0.84 for
// six, 0.90 for four and eight); a remainder
// of up to four angles takes one four-lane vector, whose true division has
// the shortest latency for a chain that cannot be overlapped.
#include "simd/angle_kernel.h"
#include "simd/lanes_avx2.h"
#include "simd/lanes_sse2.h"

namespace quenlite {

void sum_angles_avx2(const AngleSums& task) { sum_all_angles<Avx2Lanes, 6, Sse2Lanes, true>(task); }

}  // namespace quenlite
