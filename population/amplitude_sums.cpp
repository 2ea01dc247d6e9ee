// The amplitude sums for the baseline instruction set.
#include "amplitude_sums.h"

#define AMPLITUDE_LANES 2
#define AMPLITUDE_SUMS_NAME amplitudes_at_opposite_cosines
#include "amplitude_sums_kernel.inc"
