// The per-order values the coefficient lanes read and write, and the lane
// groups of each instruction set. A group forms a_n, b_n and their moduli
// for the orders n ... n + W-1 of one request, one order a lane
// (simd/coefficient_lanes.h says why each lane has the bits of the scalar
// code); the caller schedules the groups and keeps the recurrences and the
// running sums.
#ifndef QUENLITE_COEFFICIENT_GROUPS_H
#define QUENLITE_COEFFICIENT_GROUPS_H

#include "csingle.h"

namespace quenlite {

// The widest group: every array below has room for a group that starts at
// the last order and runs this many orders minus one past it.
constexpr int kMaxOrderLanes = 4;

// Arrays indexed by the order n.
struct OrderArrays {
    const CSingle* d;    // D_n (the table runs far past the last order)
    CSingle m;
    float x;
    const float* psi;    // psi_n rounded to float, n = 0 ... (0: psi_0)
    const float* xi_im;  // Im xi_n = -chi_n, as float
    float* ar;           // a_n, b_n and their moduli, written
    float* ai;
    float* br;
    float* bi;
    float* abs_a;
    float* abs_b;
};

// Orders n, n+1 (SSE2) and n ... n+3 (AVX2); each may run only where the
// CPU has its instruction set.
void coefficient_group_sse2(const OrderArrays& a, long n);
void coefficient_group_avx2(const OrderArrays& a, long n);

}  // namespace quenlite

#endif
