// The Mie series core: efficiencies and amplitude functions of a
// homogeneous sphere.
#ifndef QUENLITE_BHMIE_H
#define QUENLITE_BHMIE_H

#include "csingle.h"
#include "limits_and_paths.h"

#include <cstdint>

namespace quenlite {

// Sums the Mie series for a sphere of size parameter x (circumference over
// wavelength, positive and finite) and relative refractive index m (finite;
// a positive imaginary part absorbs), on nang angles from 0 to 90 degrees.
//
// s1 and s2 receive the amplitude functions at grid indices 1 ... 2*nang-1,
// index k holding the scattering angle (k-1) * 90/(nang-1) degrees; index 0
// is never touched, so each array needs 2*nang elements.
//
// A request outside the limits (nang > MXNANG, nang < 2, x not finite or
// below kMinSize, m not finite or |m| below kMinIndex, a
// logarithmic-derivative table longer than NMXX) prints one fixed
// diagnostic on standard output and returns false without writing any
// output. So does a failure to obtain working storage, silently. Returns
// true when every output was written.
bool bhmie(float x, CSingle m, std::uint32_t nang, CSingle* s1, CSingle* s2, float* qext,
           float* qsca, float* qback, float* gsca);

// bhmie on a chosen path, for tests and benchmarks. A path this CPU cannot
// run (see code_path_available) is refused: false, nothing printed or written.
bool bhmie_on_path(CodePath path, float x, CSingle m, std::uint32_t nang, CSingle* s1, CSingle* s2,
                   float* qext, float* qsca, float* qback, float* gsca);

}  // namespace quenlite

#endif
