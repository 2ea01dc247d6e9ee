// The angle sums on one lane, four angles in flight: the scalar path.
#include "angle_kernel.h"
#include "lanes_scalar.h"

namespace quenlite {

void sum_angles_scalar(const AngleSums& task) { sum_all_angles<ScalarLanes, 4, ScalarLanes>(task); }

}  // namespace quenlite
