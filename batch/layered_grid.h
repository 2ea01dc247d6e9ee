// The amplitude functions of layered spheres on the angle grid of a call,
// from the grid's angular functions tabulated once per call. pi_n and tau_n
// at a cosine depend on the cosine and n alone, so every sphere of a call
// needs the same values; and the supplementary angle's are the direct
// angle's up to a sign (pi_n(-mu) = (-1)^(n-1) pi_n(mu), tau_n(-mu) =
// (-1)^n tau_n(mu)), so the grid's nang direct angles carry all 2 nang - 1.
//
// The sums are those of sum_at_cosines (cosine_sums.h) at the grid's
// cosines, bit for bit: the table holds exactly the values its recurrence
// forms (each operation of the recurrence at -mu is the one at mu negated,
// and rounding to nearest is symmetric), and each supplementary term is
// the direct one's products recombined with a sign, which is exact.
#ifndef QUENLITE_BATCH_LAYERED_GRID_H
#define QUENLITE_BATCH_LAYERED_GRID_H

#include "cosine_sums.h"
#include "limits_and_paths.h"
#include "scratch.h"

#include <cstdint>

namespace quenlite {
namespace batch {

// One sphere's sums on the direct angles of a table: in, the table's
// angular functions (order n at angular + (n-1) 2 padded: pi_n of the
// padded angles, then their tau_n), the term factors f_n and (-1)^(n-1) f_n
// at factors + 2n, and the sphere's terms 1 ... nstop; out, the direct
// angles' sums S1 re, S1 im, S2 re, S2 im and the supplementary angles'
// four, each an array of padded doubles at sums + k padded, k = 0 ... 7.
struct LayeredGridSums {
    const double* angular;
    const double* factors;
    long padded;
    const DoubleTerm* terms;
    long nstop;
    double* sums;
};

void layered_grid_sums_scalar(const LayeredGridSums& task);
void layered_grid_sums_sse2(const LayeredGridSums& task);
void layered_grid_sums_avx2(const LayeredGridSums& task);

// The sums of path (any path: the scalar ones for scalar and literal).
void run_layered_grid_sums(CodePath path, const LayeredGridSums& task);

class LayeredGridTable {
public:
    LayeredGridTable() = default;
    LayeredGridTable(const LayeredGridTable&) = delete;
    LayeredGridTable& operator=(const LayeredGridTable&) = delete;

    // The grid of nang angles (its 2 nang - 1 cosines, supplementary ones
    // the exact negatives, into mu) and the table for up to orders orders,
    // fewer when that would pass the size cap; without the storage, no
    // table. Called before any worker starts; read-only afterwards.
    void prepare(std::uint32_t nang, long orders);

    // The grid's 2 nang - 1 cosines, or null without storage.
    const double* cosines() const { return mu_; }

    // S1 and S2 of a sphere at the grid's 2 nang - 1 angles into row, from
    // its terms 1 ... nstop, in the lanes of path, with sums as scratch;
    // false when the table holds fewer orders (or none) and nothing is
    // written: the caller sums at cosines() instead, with the same bits.
    bool sums(CodePath path, const DoubleTerm* terms, long nstop, GrowingBuffer& sums, const CosineRow& row) const;

private:
    GrowingBuffer cosine_storage_;
    GrowingBuffer table_storage_;
    GrowingBuffer factor_storage_;
    const double* mu_ = nullptr;
    const double* angular_ = nullptr;
    const double* factors_ = nullptr;
    long orders_ = 0;
    long padded_ = 0;
    std::uint32_t nang_ = 0;
};

}  // namespace batch
}  // namespace quenlite

#endif
