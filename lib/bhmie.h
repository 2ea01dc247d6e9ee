// The Mie series core: efficiencies and amplitude functions of a
// homogeneous sphere.
#ifndef QUENLITE_BHMIE_H
#define QUENLITE_BHMIE_H

#include "csingle.h"

#include <cstdint>

namespace quenlite {

// Largest accepted number of angles between 0 and 90 degrees.
constexpr std::uint32_t MXNANG = 20000;
// Largest accepted length of the logarithmic-derivative table.
constexpr long NMXX = 3000;
// Smallest accepted size parameter and modulus of the refractive index.
constexpr float kMinSize = 1e-6f;
constexpr float kMinIndex = 1e-6f;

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

// The ways of summing the series; all give the same bits. literal is the
// reference: the series term by term and angle by angle as it is defined.
// scalar, sse2, avx2 and avx512 reorganise it and sum the angles with 1,
// 4, 8 or 16 float lanes.
enum class CodePath { literal, scalar, sse2, avx2, avx512 };

// The fastest path this CPU runs, chosen once; bhmie uses it.
CodePath fastest_code_path();
const char* code_path_name(CodePath path);
// Whether this build and CPU can run path.
bool code_path_available(CodePath path);

// bhmie on a chosen path, for tests and benchmarks. path must be available.
bool bhmie_on_path(CodePath path, float x, CSingle m, std::uint32_t nang, CSingle* s1, CSingle* s2,
                   float* qext, float* qsca, float* qback, float* gsca);

}  // namespace quenlite

#endif
