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
    double nmx;    // length of the logarithmic-derivative table
};

// x must be positive and finite and y = m*x must have finite parts.
TermCounts term_counts(float x, CSingle y);

}  // namespace quenlite

#endif
