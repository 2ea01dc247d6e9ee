// The angle grid's cosines with the bits of grid_cosine (the correctly
// rounded cos of a double argument, rounded to float) at a fraction of its cost.
//
// Method. The grid only ever asks for cos(t) with t = (j-1) * dtheta in
// [0, pi_f/2], pi_f/2 = 1.5707964 being a little above pi/2, and only
// rounded to float. A double approximation c with a proven relative error
// bound decides that float whenever every value within the bound of c
// rounds to the same float; rounding is monotonic, so it is enough that
// c - e and c + e do. The correctly rounded cos lies within that interval,
// so its float is then the same one; when the interval straddles a float
// rounding boundary (about one argument in 10^5) grid_cosine is called.
// The result is therefore always grid_cosine's float.
//
// The approximation, with z = t^2:
//   t <= pi/4: the Taylor polynomial of cos to z^8; the first omitted term
//     is below 2^-58 relative (0.7854^18/18! / cos(pi/4)).
//   t > pi/4: sin(r), r = (pio2_hi - t) + pio2_lo, with pi/2 = pio2_hi +
//     pio2_lo to 2^-107; pio2_hi - t is exact (both lie within a factor
//     two of each other), and it is either zero or a multiple of 2^-52, so
//     adding pio2_lo (6.1e-17) costs at most 2^-52 relative. The Taylor
//     polynomial of sin to r^17 omits less than 2^-63 relative.
// Horner's scheme in double over these alternating, decreasing terms adds
// at most 4 ulps (2^-51) to either form; the correctly rounded cos is
// within 1 ulp (2^-52). Everything together stays below 2^-50 relative; the test
// uses a margin of 2^-47, which also covers the rounding of c -+ e. The
// sweep tool bench/cosine_sweep.cpp compares every argument the grid can
// produce (every nang up to the angle limit) with grid_cosine bit for bit.
#ifndef QUENLITE_GRID_COSINE_FAST_H
#define QUENLITE_GRID_COSINE_FAST_H

#include "series/series_terms.h"

#include <cstdint>

namespace quenlite {

// The two polynomials, for a double or a pair of doubles (T): cos(t) for
// t <= pi/4 from z = t^2, and sin(r) for r = pi/2 - t.
template <class T>
inline T cosine_polynomial(T z)
{
    // 4.7794773323873853e-14 = 1/16!, -1.1470745597729725e-11 = 1/14!
    T p = 0x1.ae7f3e733b81fp-45 * z - 0x1.93974a8c07c9dp-37;
    p = p * z + 0x1.1eed8eff8d898p-29;     //  2.0876756987868099e-9   1/12!
    p = p * z - 0x1.27e4fb7789f5cp-22;     // -2.7557319223985891e-7   1/10!
    p = p * z + 0x1.a01a01a01a01ap-16;     //  2.4801587301587302e-5   1/8!
    p = p * z - 0x1.6c16c16c16c17p-10;     // -1.3888888888888889e-3   1/6!
    p = p * z + 0x1.5555555555555p-5;      //  4.1666666666666667e-2   1/4!
    p = p * z - 0.5;
    return p * z + 1.0;
}

template <class T>
inline T sine_polynomial(T r)
{
    const T z = r * r;
    // 2.8114572543455208e-15 = 1/17!, -7.6471637318198165e-13 = 1/15!
    T p = 0x1.952c77030ad4ap-49 * z - 0x1.ae7f3e733b81fp-41;
    p = p * z + 0x1.6124613a86d09p-33;     //  1.6059043836821615e-10  1/13!
    p = p * z - 0x1.ae64567f544e4p-26;     // -2.5052108385441719e-8   1/11!
    p = p * z + 0x1.71de3a556c734p-19;     //  2.7557319223985891e-6   1/9!
    p = p * z - 0x1.a01a01a01a01ap-13;     // -1.9841269841269841e-4   1/7!
    p = p * z + 0x1.1111111111111p-7;      //  8.3333333333333333e-3   1/5!
    p = p * z - 0x1.5555555555555p-3;      // -1.6666666666666667e-1   1/3!
    return r + r * (z * p);
}

constexpr double kPio2Hi = 0x1.921fb54442d18p+0;  // 1.5707963267948966
constexpr double kPio2Lo = 0x1.1a62633145c07p-54;  // 6.1232339957367660e-17
constexpr double kPio4 = 0x1.921fb54442d18p-1;     // pi/4 rounded down: 0.78539816339744828

// cos(t), t in [0, 1.5707964], relative error below 2^-50 (see above).
inline double grid_cosine_approx(double t)
{
    if (t <= kPio4) {
        return cosine_polynomial(t * t);
    }
    return sine_polynomial((kPio2Hi - t) + kPio2Lo);
}

// The float of grid_cosine's cos(t), given c = grid_cosine_approx(t).
inline float decided_cosine(double c, std::uint32_t j, float dtheta)
{
    const double e = std::fabs(c) * 0x1p-47;
    const float below = to_float(c - e);
    if (below == to_float(c + e)) {
        return below;
    }
    return grid_cosine(j, dtheta);
}

// grid_cosine(j, dtheta), bit for bit. The argument is the same double:
// (j-1) has at most 15 bits and dtheta 24, so the product is exact.
inline float grid_cosine_fast(std::uint32_t j, float dtheta)
{
    return decided_cosine(grid_cosine_approx((j - 1.0) * dtheta), j, dtheta);
}

// grid_cosine_fast(j, dtheta) into mu[j] for j = first ... last, two
// angles at a time on the same polynomial where both take it: a pair of
// doubles performs each lane's scalar operations.
inline void grid_cosines_fast(std::uint32_t first, std::uint32_t last, float dtheta, float* mu)
{
    using Pair = double __attribute__((vector_size(16)));
    std::uint32_t j = first;
    for (; j + 1 <= last; j += 2) {
        const Pair t = {(j - 1.0) * dtheta, (j + 1 - 1.0) * dtheta};
        Pair c;
        if (t[1] <= kPio4) {
            c = cosine_polynomial(t * t);
        } else if (t[0] > kPio4) {
            c = sine_polynomial((kPio2Hi - t) + kPio2Lo);
        } else {
            c = Pair{grid_cosine_approx(t[0]), grid_cosine_approx(t[1])};
        }
        mu[j] = decided_cosine(c[0], j, dtheta);
        mu[j + 1] = decided_cosine(c[1], j + 1, dtheta);
    }
    if (j == last) {
        mu[j] = grid_cosine_fast(j, dtheta);
    }
}

// grid_cosine(j, dtheta) out of line, compiled for the baseline
// instruction set: grid_cosine's answer where a vector form of the
// decision above cannot settle an argument.
float grid_cosine_by_library(std::uint32_t j, float dtheta);

// grid_cosines_fast four angles at a time with AVX2; the same floats. Only
// where the CPU has AVX2.
void grid_cosines_avx2(std::uint32_t first, std::uint32_t last, float dtheta, float* mu);

}  // namespace quenlite

#endif
