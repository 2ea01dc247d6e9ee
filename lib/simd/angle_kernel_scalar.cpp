// The angle sums on one lane in two passes, four angles in flight through
// the angular recurrences: the scalar path.
#include "simd/angle_kernel.h"
#include "simd/lanes_scalar.h"

namespace quenlite {

void sum_angles_scalar(const AngleSums& task) { sum_all_angles<ScalarLanes, 4, ScalarLanes, true>(task); }

}  // namespace quenlite
