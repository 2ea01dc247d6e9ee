// One float lane and one double lane: the scalar instance of the angle
// kernel, and the tail of every vector instance.
#ifndef QUENLITE_LANES_SCALAR_H
#define QUENLITE_LANES_SCALAR_H

#include "csingle.h"

namespace quenlite {
namespace {

struct ScalarLanes {
    static constexpr int width = 1;
    using F = float;
    using D = double;
    static F load(const float* p) { return *p; }
    static void store(float* p, F v) { *p = v; }
    static F splat(float v) { return v; }
    static D splat(double v) { return v; }
    static F add(F a, F b) { return a + b; }
    static F sub(F a, F b) { return a - b; }
    static F mul(F a, F b) { return a * b; }
    static D sub(D a, D b) { return a - b; }
    static D mul(D a, D b) { return a * b; }
    // u/n, correctly rounded: a true division.
    static D div_by_order(D u, D n, D) { return u / n; }
    static D widen(F a) { return a; }
    static F narrow(D a) { return static_cast<float>(a); }
    static void narrow_store(float* p, D a) { *p = static_cast<float>(a); }
    static D widen_load(const float* p) { return *p; }
    static constexpr bool kPairStores = true;
    static void store_pairs(CSingle* p, F re, F im) { *p = Complex(re, im); }
    static void store_pairs_reversed(CSingle* p, F re, F im) { *p = Complex(re, im); }
};

}  // namespace
}  // namespace quenlite

#endif
