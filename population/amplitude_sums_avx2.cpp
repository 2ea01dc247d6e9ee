// The amplitude sums compiled for AVX2 (and no FMA: the lanes keep the
// baseline unit's separate multiplies and adds, so both give the same
// bits). The anonymous namespace of the included body keeps this unit's
// helpers apart from the baseline unit's.
#include "amplitude_sums.h"

#define AMPLITUDE_LANES 4
#define AMPLITUDE_SUMS_NAME amplitudes_at_opposite_cosines_avx2
#include "amplitude_sums_kernel.inc"
