// The limits of the series and the names of its code paths: the bottom of
// the library's headers, included by the entry, the series machinery, the
// kernels and the batch engine alike.
#ifndef QUENLITE_LIMITS_AND_PATHS_H
#define QUENLITE_LIMITS_AND_PATHS_H

#include <cstdint>

namespace quenlite {

// Largest accepted number of angles between 0 and 90 degrees.
constexpr std::uint32_t MXNANG = 20000;
// Largest accepted length of the logarithmic-derivative table.
constexpr long NMXX = 3000;
// Smallest accepted size parameter and modulus of the refractive index.
constexpr float kMinSize = 1e-6f;
constexpr float kMinIndex = 1e-6f;

// The ways of summing the series; all give the same bits. literal is the
// reference: the series term by term and angle by angle as it is defined.
// scalar, sse2, avx2 and avx512 reorganise it and sum the angles with 1,
// 4, 8 or 16 float lanes.
enum class CodePath { literal, scalar, sse2, avx2, avx512 };

}  // namespace quenlite

#endif
