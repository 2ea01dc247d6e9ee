// One double lane: the scalar instance of the kernels written against
// double lanes, the batch library's sphere lanes among them.
//
// Each double-lane type (double_lanes_*.h, one per instruction set)
// provides, for a register D of `width` doubles and a mask M: loads, stores
// and splats; count_up(first), the lanes first, first + 1, ...; add, sub,
// mul, div and sqrt (all correctly rounded, as the double arithmetic of the
// scalar code); abs and neg (sign-bit operations); ordered comparisons
// giving masks (false for not-a-number, as C's <, >= and ==); both, the
// and of two masks; select(m, a, b) = m ? a : b per lane; round_to_float,
// the value rounded to the nearest float and carried on as a double, which
// is exactly what storing a double result in a float does; and
// div_shared(u, den, rcp), u/den correctly rounded with rcp = RN(1/den) at
// hand.
//
// Beside it, a register F of floats, one per double lane, with a mask MF:
// narrow (a double rounded to the nearest float, the one rounding of a
// store), widen (exact), and float add, sub, mul, abs, neg, the comparisons
// and select, each the correctly rounded float operation. Kernels use them
// where the scalar code's double expression is a float operation in
// disguise (complex_lanes.h), so that a value stays a float between such
// operations instead of being narrowed and widened around each.
//
// Every type is in an anonymous namespace and calls nothing outside it, so
// that no unit built for a wide instruction set defines a function another
// unit could end up calling.
#ifndef QUENLITE_DOUBLE_LANES_SCALAR_H
#define QUENLITE_DOUBLE_LANES_SCALAR_H

#include <cmath>

namespace quenlite {
namespace {

struct ScalarDoubleLanes {
    static constexpr int width = 1;
    using D = double;
    using M = bool;
    static D load(const double* p) { return *p; }
    static void store(double* p, D v) { *p = v; }
    static D splat(double v) { return v; }
    static D count_up(double first) { return first; }
    static D add(D a, D b) { return a + b; }
    static D sub(D a, D b) { return a - b; }
    static D mul(D a, D b) { return a * b; }
    static D div(D a, D b) { return a / b; }
    static D sqrt(D a) { return std::sqrt(a); }
    static D abs(D a) { return std::fabs(a); }
    static D neg(D a) { return -a; }
    static M lt(D a, D b) { return a < b; }
    static M le(D a, D b) { return a <= b; }
    static M gt(D a, D b) { return a > b; }
    static M ge(D a, D b) { return a >= b; }
    static M eq(D a, D b) { return a == b; }
    static M both(M a, M b) { return a && b; }
    static D select(M m, D a, D b) { return m ? a : b; }
    static D round_to_float(D a) { return static_cast<double>(static_cast<float>(a)); }
    // See the AVX2 lanes for when the reciprocal serves. Here: the division.
    static D div_shared(D u, D den, D /*rcp*/) { return u / den; }

    using F = float;
    using MF = bool;
    static F load_f(const float* p) { return *p; }
    static void store_f(float* p, F v) { *p = v; }
    static F splat_f(float v) { return v; }
    static F narrow(D a) { return static_cast<float>(a); }
    static D widen(F a) { return static_cast<double>(a); }
    static F add_f(F a, F b) { return a + b; }
    static F sub_f(F a, F b) { return a - b; }
    static F mul_f(F a, F b) { return a * b; }
    static F abs_f(F a) { return std::fabs(a); }
    static F neg_f(F a) { return -a; }
    static MF lt_f(F a, F b) { return a < b; }
    static MF le_f(F a, F b) { return a <= b; }
    static MF eq_f(F a, F b) { return a == b; }
    static MF both_f(MF a, MF b) { return a && b; }
    static F select_f(MF m, F a, F b) { return m ? a : b; }
};

}  // namespace
}  // namespace quenlite

#endif
