// The angle sums on sixteen float lanes, three vectors in flight; a
// remainder of up to eight angles takes one eight-lane vector.
#include "angle_kernel.h"
#include "lanes_avx2.h"
#include "lanes_avx512.h"

namespace quenlite {

void sum_angles_avx512(const AngleSums& task) { sum_all_angles<Avx512Lanes, 3, Avx2Lanes>(task); }

}  // namespace quenlite
