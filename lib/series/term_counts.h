// Series lengths for a size parameter and m*x.
#ifndef QUENLITE_TERM_COUNTS_H
#define QUENLITE_TERM_COUNTS_H

#include "csingle.h"

namespace quenlite {

// The counts are carried as integral doubles so that any finite input,
// however large, yields a well-defined count to compare with the limits.
struct TermCounts {
    float xstop;  // x + 4 x^0.3333 + 2, float
    double nstop;  // number of series terms, trunc(xstop)
    float ymod;   // |m x|, float
    double nmx;    // length of the series table, the quantity the term limit bounds
    double nstart; // order at which the downward recurrence for D_n starts, >= nmx
};

// x must be positive and finite. y = m*x may have overflowed to infinity;
// ymod and nmx are then infinite or not-a-number, and the request fails the
// term limit.
TermCounts term_counts(float x, CSingle y);

// The same counts, bit for bit, with the two powers taken from a short
// table-and-polynomial form whose error is bounded; the C library is
// called only when that bound cannot decide the rounded result.
TermCounts term_counts_fast(float x, CSingle y);

}  // namespace quenlite

#endif
