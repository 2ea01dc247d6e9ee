// One double lane: the scalar instance of the sphere-lane kernel. Each lane
// type provides, for a register D of doubles and a mask M: loads, stores
// and splats; add, sub, mul, div and sqrt (all correctly rounded, as the
// double arithmetic of the scalar code); abs and neg (sign-bit operations);
// ordered comparisons giving masks (false for not-a-number, as C's <, >=
// and ==); select(m, a, b) = m ? a : b per lane; and round_to_float, the
// value rounded to the nearest float and carried on as a double, which is
// exactly what storing a double result in a float does.
#ifndef QUENLITE_BATCH_DOUBLE_LANES_SCALAR_H
#define QUENLITE_BATCH_DOUBLE_LANES_SCALAR_H

#include <cmath>

namespace quenlite {
namespace batch {
namespace {

struct ScalarDoubleLanes {
    static constexpr int width = 1;
    using D = double;
    using M = bool;
    static D load(const double* p) { return *p; }
    static void store(double* p, D v) { *p = v; }
    static D splat(double v) { return v; }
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
};

}  // namespace
}  // namespace batch
}  // namespace quenlite

#endif
