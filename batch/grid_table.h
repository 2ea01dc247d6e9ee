// The grid's angular table of one call, shared read-only by its workers.
// pi_n and tau_n at the grid's cosines depend on the cosine and n alone, so
// one table for the call's largest series serves every sphere; the workers
// that first need it form it together, each taking whole blocks of angles
// (the blocks' recurrences are independent), and wait for the rest.
#ifndef QUENLITE_BATCH_GRID_TABLE_H
#define QUENLITE_BATCH_GRID_TABLE_H

#include "grid_sums.h"
#include "limits_and_paths.h"
#include "scratch.h"

#include <atomic>
#include <cstdint>

namespace quenlite {
namespace batch {

class GridTable {
public:
    // An empty table: every sphere falls back to the core's kernels.
    GridTable() = default;
    GridTable(const GridTable&) = delete;
    GridTable& operator=(const GridTable&) = delete;

    // Storage for the grid of nang angles on path (not literal) and up to
    // orders orders, fewer when that would pass the size cap; without the
    // storage the table stays empty. Called before any worker starts.
    void prepare(CodePath path, std::uint32_t nang, long orders);

    // The table, for a sphere of nstop orders, formed first if need be;
    // false when it holds fewer orders (the sphere is then summed by the
    // core's kernels, with the same bits).
    bool for_sphere(long nstop, GridAngular* out);

private:
    void form();

    GrowingBuffer storage_;
    GrowingBuffer cosines_;
    const float* mu_ = nullptr;  // the grid's cosines, 1 ... nang
    float* table_ = nullptr;
    long orders_ = 0;
    CodePath path_ = CodePath::scalar;
    std::uint32_t nang_ = 0;
    int width_ = 1;
    int blocks_ = 0;
    std::atomic<int> next_block_{0};
    std::atomic<int> formed_blocks_{0};
};

}  // namespace batch
}  // namespace quenlite

#endif
